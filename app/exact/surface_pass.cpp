/*
 * Renders the ground and the objects into two float textures sharing one depth buffer, then copies
 * both textures into the position and normal vectors. A draw fits the vectors to the rectangle,
 * records the GL state, makes the program and the framebuffer if needed, draws, and reads back.
 * The state goes back when the savedState object leaves scope, so whatever changes state must come
 * after its construction. The program and the GL objects stay for later draws; a change of size
 * only gives the textures and the depth buffer new storage.
 */
#include "app/exact/surface_pass.h"

#include <GL/glew.h>

#include "app/exact/exact_gl.h"
#include "app/exact/view_buffers.h"
#include "app/scene/world.h"
#include "ogl/util.h"

namespace {

// The lighting program's vertex stage, line for line, with the world position handed
// on as well.
const char* const surfaceVertexSource =
    "/* Vertex program */\n"
    "uniform mat4 clipFmWorld;\n"
    "varying vec4 color;\n"
    "varying vec3 normal;\n"
    "varying vec3 worldPosition;\n"
    "void main(void) { \n"
    "\tvec4 world=gl_ModelViewMatrix*gl_Vertex; /* world coords */ \n"
    "\tgl_Position=clipFmWorld*world; \n"
    "\tcolor=gl_Color;\n"
    "\tnormal=normalize(gl_NormalMatrix*gl_Normal);\n"
    "\tworldPosition=world.xyz;\n"
    "}\n";

// The normal as the lighting fragment stage renormalises it; what was drawn (1 the
// ground, 2 an object) in the position's fourth component.
const char* const surfaceFragmentSource =
    "varying vec4 color;\n"
    "varying vec3 normal;\n"
    "varying vec3 worldPosition;\n"
    "uniform float surfaceKind;\n"
    "void main(void) { \n"
    "\tvec3 N=normalize(normal);\n"
    "\tgl_FragData[0]=vec4(worldPosition, surfaceKind);\n"
    "\tgl_FragData[1]=vec4(N, max(color.r, max(color.g, color.b)));\n"
    "}\n";

// Every GL state the pass changes, taken on construction and put back on destruction.
class savedState {
 public:
  savedState() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &packSkipPixels);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &packSkipRows);
    for (int i = 0; i < enableCount; i++) enabled[i] = glIsEnabled(enables[i]);
    // The matrix mode was read above, before this changes it. The push keeps the caller's
    // modelview matrix while draw loads the identity over it.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
  }
  ~savedState() {
    // The pop must act on the modelview stack, whatever mode the drawing left, so the caller's
    // mode is set only afterwards.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GLenum(matrixMode));
    for (int i = 0; i < enableCount; i++) (enabled[i] ? glEnable : glDisable)(enables[i]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFbo));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glUseProgram(GLuint(program));
    glDepthFunc(GLenum(depthFunc));
    glDepthMask(depthMask);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
    glPixelStorei(GL_PACK_SKIP_PIXELS, packSkipPixels);
    glPixelStorei(GL_PACK_SKIP_ROWS, packSkipRows);
  }
  savedState(const savedState&) = delete;
  savedState& operator=(const savedState&) = delete;

  // Public because draw derives its own shifted viewport from the caller's.
  GLint viewport[4];

 private:
  static constexpr int enableCount = 6;
  // enabled[i] holds the state of enables[i]; a capability that draw starts to switch must be
  // added here, and enableCount raised, to be restored.
  static constexpr GLenum enables[enableCount] = {GL_BLEND,      GL_SCISSOR_TEST,        GL_STENCIL_TEST,
                                                  GL_DEPTH_TEST, GL_POLYGON_OFFSET_FILL, GL_CULL_FACE};
  GLboolean enabled[enableCount];
  GLint drawFbo, readFbo, program, matrixMode, depthFunc, packBuffer;
  GLint packAlignment, packRowLength, packSkipPixels, packSkipRows;
  GLboolean depthMask, colorMask[4];
};

}  // namespace

void surfacePass::resize(int w, int h) {
  // The made size starts at 0 by 0 and draw passes only positive sizes, so the first call gets
  // past this test.
  if (w == made_w_ && h == made_h_) return;
  if (!fbo_) {
    glGenFramebuffers(1, &fbo_);
    glGenTextures(2, colour_);
    glGenRenderbuffers(1, &depth_);
  }
  // savedState does not cover these two bindings, so they are kept and put back here.
  GLint oldTexture = 0, oldRenderbuffer = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTexture);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRenderbuffer);
  for (GLuint t : colour_) {
    glBindTexture(GL_TEXTURE_2D, t);
    // Only level 0 gets storage, so the default minifying filter, which wants mipmaps, would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // 32-bit float channels keep world coordinates unclamped, negative ones included.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  }
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glBindTexture(GL_TEXTURE_2D, GLuint(oldTexture));
  glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRenderbuffer));

  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_[0], 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, colour_[1], 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  // Routes gl_FragData[0] to the position texture and gl_FragData[1] to the normal texture. The
  // choice belongs to the framebuffer object, so later draws need not repeat it.
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, buffers);
  oglCheckFramebufferMade("the surface pass's framebuffer");
  made_w_ = w;
  made_h_ = h;
}

void surfacePass::draw(const drawWorld& w, int x, int y, int width_, int height_) {
  width = width_;
  height = height_;
  // Widened before multiplying, so the product is not computed in int. An 800 by 600 rectangle
  // needs 1,920,000 floats in each vector; a zero side empties both vectors and returns before any
  // GL call.
  const size_t floats = size_t(width) * size_t(height) * 4;
  fitSize(position, floats, "the surface pass's buffers");
  fitSize(normal, floats, "the surface pass's buffers");
  if (width <= 0 || height <= 0) return;

  // Must precede resize, which leaves fbo_ bound.
  savedState saved;
  if (!program_) program_ = exactProgram(surfaceVertexSource, surfaceFragmentSource);
  resize(width, height);

  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // The rectangle's pixel (i, j) is the window's (x + i, y + j): the 3-D area's
  // viewport, moved by the rectangle's corner.
  glViewport(saved.viewport[0] - x, saved.viewport[1] - y, saved.viewport[2], saved.viewport[3]);
  // Blending would mix the stored numbers, using the surface kind as an alpha, and a scissor box
  // would cut both the clear and the drawing.
  for (GLenum e : {GL_BLEND, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_CULL_FACE}) glDisable(e);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  // glClear obeys the write masks too, so they are opened before it.
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Both draw buffers to nothing and the depth to far; glClear rather than OpenGL 3.0's
  // glClearBufferfv, which older contexts lack.
  GLfloat clearColour[4], clearDepth = 1;
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
  // The zero fourth component equals surfaceNone, which is what pixels that nothing covers read
  // back as.
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  glClearDepth(clearDepth);

  // drawScene(objectFaces::seen), the ground and the objects told apart.
  const mat4 clipFmWorld = w.persMat * w.viewMat;
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glUseProgram(program_);
  glUniformMatrix4fv(glGetUniformLocation(program_, "clipFmWorld"), 1, GL_FALSE, &clipFmWorld[0].x);
  const GLint kind = glGetUniformLocation(program_, "surfaceKind");
  glUniform1f(kind, float(surfaceGround));
  // glUniform1f writes to the program in use, so this call must leave program_ current for the
  // object kind to reach it.
  w.drawGround();
  glUniform1f(kind, float(surfaceObject));
  w.drawObjects(objectFaces::seen);

  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  // With a pack buffer bound, glReadPixels would take the vector's address as an offset into that
  // buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Each pixel is 16 bytes, so this alignment adds no padding, and rows land one after another as
  // the vectors' size assumes.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, position.data());
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, normal.data());
  oglCheck("exact visibility's surface pass");
}
