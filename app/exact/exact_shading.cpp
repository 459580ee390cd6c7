/*
 * Draws the scene lit by two lights, scaling each light's diffuse term by a per-pixel visibility
 * answer. The draw asks for the answer over the pixels it will cover, turns it into a two-channel
 * texture with light 1 in red and light 2 in green, and the fragment program looks it up by window
 * position. The texture and a record of the answer it holds persist between draws, so an unchanged
 * answer is not uploaded again. The upload binds on the active texture unit, which must be the one
 * the sampler reads.
 */
#include "app/exact/exact_shading.h"

#include <GL/glew.h>

#include "app/exact/exact_visibility.h"
#include "app/exact/view_buffers.h"
#include "app/scene/lighting.h"
#include "app/scene/pass_timer.h"
#include "app/scene/world.h"
#include "ogl/program.h"

namespace {

// The lighting program's fragment stage, each light's term multiplied by how much of
// that light reaches the pixel's point (0 or 1, or with disc lights the visible part of
// the disc, from the answer's texture); `uncast` is 1
// for a light whose shadows are not drawn (cast_shadows), which then reaches every point.
const char* const exactFragmentSource =
    "/* Fragment program-- per-pixel lighting where each light reaches */\n"
    "varying vec4 color;\n"
    "varying vec3 normal;\n"
    "uniform vec4 lightDir, lightDir2;\n"
    "uniform sampler2D reaches;\n"
    "uniform vec4 reachesRect; /* x, y, 1/width, 1/height of the answer */\n"
    "uniform vec2 uncast;\n"
    "void main(void) { \n"
    "\tvec3 N=normalize(normal);\n"
    "\tfloat dotNL=clamp(dot(N,vec3(lightDir)),0.0,1.0);\n"
    "\tfloat dotNL2=clamp(dot(N,vec3(lightDir2)),0.0,1.0);\n"
    "\tvec2 r=max(texture2D(reaches,(gl_FragCoord.xy-reachesRect.xy)*reachesRect.zw).rg,uncast);\n"
    "\tgl_FragColor=color*(0.1+0.4*dotNL*r.x+0.4*dotNL2*r.y);\n"
    "\tgl_FragColor.a=1.0;\n"
    "}\n";

}  // namespace

void exactShading::upload(const exactAnswer& a) {
  // An answer can be recomputed in the same object, so the address alone would miss a change; the
  // version rises with each new result.
  if (a.version == uploadedVersion_ && &a == uploadedAnswer_) return;  // the same answer
  uploadedVersion_ = a.version;
  uploadedAnswer_ = &a;
  fitSize(texels_, a.bits.size() * 2, "exact visibility's shading texture");
  if (a.rays > 0) {
    // Disc lights: the visible part of each, rounded to the texture's 255 steps.
    const unsigned rays = unsigned(a.rays);
    // Adding half of rays rounds to nearest: 5 hits of 16 rays give (1275 + 8) / 16 = 80, and all
    // 16 give exactly 255.
    for (size_t i = 0; i < 2 * a.bits.size(); i++) texels_[i] = (unsigned(a.hits[i]) * 255u + rays / 2) / rays;
  } else {
    for (size_t i = 0; i < a.bits.size(); i++) {
      texels_[2 * i] = (a.bits[i] & exactReaches1) ? 255 : 0;
      texels_[2 * i + 1] = (a.bits[i] & exactReaches2) ? 255 : 0;
    }
  }
  if (!texture_) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Nearest filtering keeps neighbouring pixels' answers from blending, and the default
    // minifying filter would need mipmaps this texture lacks.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  GLint alignment = 4, unpackBuffer = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  // Rows are packed at 2 bytes a pixel; with alignment 4, a width of 3 would be read as 8 bytes a
  // row instead of 6.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // With an unpack buffer bound, the GL would take the pointer as an offset into it.
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (a.width != texW_ || a.height != texH_) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, a.width, a.height, 0, GL_RG, GL_UNSIGNED_BYTE, texels_.data());
    texW_ = a.width;
    texH_ = a.height;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, a.width, a.height, GL_RG, GL_UNSIGNED_BYTE, texels_.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
}

void exactShading::draw(const drawWorld& w) {
  // The pixels this draw covers: the split view's half (its scissor), or the 3-D area.
  GLint rect[4];
  glGetIntegerv(glIsEnabled(GL_SCISSOR_TEST) ? GL_SCISSOR_BOX : GL_VIEWPORT, rect);
  const exactAnswer& a = exactVisibility(w, rect[0], rect[1], rect[2], rect[3]);
  // An empty rectangle would also divide by zero in reachesRect below.
  if (a.width <= 0 || a.height <= 0) return;

  GLint activeUnit = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glActiveTexture(GL_TEXTURE0);
  upload(a);
  glBindTexture(GL_TEXTURE_2D, texture_);

  static oglProgramObject* program = oglProgramFromStrings(simpleVertexSource, exactFragmentSource);
  static const int clipFmWorld = glGetUniformLocationARB(program->prog, "clipFmWorld");
  static const int light1 = glGetUniformLocationARB(program->prog, "lightDir");
  static const int light2 = glGetUniformLocationARB(program->prog, "lightDir2");
  static const int reaches = glGetUniformLocationARB(program->prog, "reaches");
  static const int reachesRect = glGetUniformLocationARB(program->prog, "reachesRect");
  static const int uncast = glGetUniformLocationARB(program->prog, "uncast");
  program->begin();
  program->set(clipFmWorld, w.persMat * w.viewMat);
  const vec4 l1(w.lightDir, 1.0f), l2(w.lightDir2, 1.0f);
  program->set(light1, &l1.x, 1);
  program->set(light2, &l2.x, 1);
  program->set(reaches, 0);
  // Maps a pixel's centre to its texel's centre: with x and width both 400, window x 400.5 gives
  // 0.5 / 400, the middle of texel 0.
  const vec4 r(float(a.x), float(a.y), 1.0f / float(a.width), 1.0f / float(a.height));
  program->set(reachesRect, &r.x, 1);
  glUniform2fARB(uncast, castsShadow(0) ? 0.0f : 1.0f, castsShadow(1) ? 0.0f : 1.0f);
  {
    passScope timed(passKind::scene);
    w.drawScene();
  }
  program->end();
  glActiveTexture(GLenum(activeUnit));
}
