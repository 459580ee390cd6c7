/*
 * Builds linked GL programs for the exact answer and aborts the process when a stage fails to
 * compile or the program fails to link, so callers get back a program they need not check.
 */
#include "app/exact/exact_gl.h"

#include "app/exact/exact_support.h"

#include <cstdio>
#include <cstdlib>

void exactFailure(const char* what, const char* why) {
  std::fprintf(stderr, "Exact visibility: %s: %s\n", what, why);
  std::fflush(stderr);
  std::abort();
}

GLuint exactProgram(const char* vertex, const char* fragment, const char* const* varyings, int varyingCount) {
  // Start-up has checked what the programs need.
  if (!glCreateProgram || (varyings && !transformFeedback().varyings))
    exactFailure("making its GL programs", "the GL lacks transform feedback");
  GLuint program = glCreateProgram();
  char log[2048] = "";
  const GLenum stages[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  const char* sources[2] = {vertex, fragment};
  for (int i = 0; i < 2; i++) {
    // A null source leaves its stage out, which is how a capture program comes to have a vertex
    // stage alone.
    if (!sources[i]) continue;
    GLuint shader = glCreateShader(stages[i]);
    glShaderSource(shader, 1, &sources[i], nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      glGetShaderInfoLog(shader, sizeof log, nullptr, log);
      exactFailure("compiling a shader", log);
    }
    glAttachShader(program, shader);
    glDeleteShader(shader);  // goes with the program
  }
  // GL takes the list of captured outputs in at link time, so it has to be set before
  // glLinkProgram; set afterwards, it would have no effect until another link.
  if (varyings) transformFeedback().varyings(program, varyingCount, varyings, GL_INTERLEAVED_ATTRIBS);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    exactFailure("linking a program", log);
  }
  return program;
}
