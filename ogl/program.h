// GLSL program objects through the ARB shader-object entry points.
#ifndef OGL_PROGRAM_H
#define OGL_PROGRAM_H

#include <GL/glew.h>

#include "vexl/mat4.h"

// One GL shader object, owned: deleted with the wrapper.
class oglShaderObject {
public:
	int target;  // GL_VERTEX_SHADER_ARB or GL_FRAGMENT_SHADER_ARB
	GLhandleARB progName;

	explicit oglShaderObject(int target_);
	~oglShaderObject();
	oglShaderObject(const oglShaderObject &) = delete;
	oglShaderObject &operator=(const oglShaderObject &) = delete;

	GLhandleARB get() const { return progName; }
	// Loads the NUL-terminated text as the whole source and compiles it; a
	// compile failure ends the process, printing the text and the driver's log.
	void set(const char *programText);
};

// One linked program, owning its two shaders.
class oglProgramObject {
public:
	oglShaderObject *vert;
	oglShaderObject *frag;
	GLhandleARB prog;

	// Takes both compiled shaders, attaches and links; a link failure is fatal.
	oglProgramObject(oglShaderObject *v, oglShaderObject *f);
	~oglProgramObject();
	oglProgramObject(const oglProgramObject &) = delete;
	oglProgramObject &operator=(const oglProgramObject &) = delete;

	// Uses do not nest: end goes back to fixed function, whatever ran before.
	void begin() { glUseProgramObjectARB(prog); }
	void end() { glUseProgramObjectARB(0); }

	// Setters act on the program in use (call between begin and end). A name
	// that is not an active uniform gives location -1, which the GL ignores.
	void set(const char *u_name, int v) { set(glGetUniformLocationARB(prog, u_name), v); }
	void set(const char *u_name, const float *v, int n) { set(glGetUniformLocationARB(prog, u_name), v, n); }
	void set(const char *u_name, const mat4 &v) { set(glGetUniformLocationARB(prog, u_name), v); }

	void set(int u, int v) { glUniform1iARB(u, v); }
	// n four-component vectors: reads 4*n floats.
	void set(int u, const float *v, int n) { glUniform4fvARB(u, n, v); }
	// Member i of the mat4 is its column i, so it is GLSL column i.
	void set(int u, const mat4 &v) { glUniformMatrix4fvARB(u, 1, GL_FALSE, &v[0].x); }
};

// Compiles both sources (vertex first), links them and returns a new program
// the caller owns. Any failure ends the process with a message.
oglProgramObject *oglProgramFromStrings(const char *vertex_glsl, const char *frag_glsl);

// The one list of GL entry points the program calls that GLEW may leave null (the
// ARB shader objects and glActiveTextureARB): the first one missing, or nullptr
// when all are loaded. With an extension name, only that extension's are asked.
const char *oglMissingEntryPoint(const char *extension = nullptr);

// Ends the process with the info log of obj when its status `what` is false.
void checkOp(GLhandleARB obj, int what, const char *where);

#endif
