#include "app/raster_assist/surface_painters.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/threads/thread_crew.h"
#include "ogl/program.h"
#include "ogl/util.h"

namespace {

bool threadsAllowed = false;
const int mostBands = 5;
// The first band, drawn by the calling context straight into the window, needs no
// copying or waiting: it takes this many painters' shares of the triangles.
const double firstBandShare = 1.4;

// Window rows [lo, hi).
struct rows {
  int lo = 0, hi = 0;
};

// The main context's state that a band's draw depends on, read for each job.
struct frameState {
  float modelview[16], projection[16];
  GLint viewport[4];
  GLboolean scissor;
  GLint scissorBox[4];
  GLboolean blend;
  GLint blendSrcRGB, blendDstRGB, blendSrcAlpha, blendDstAlpha, blendEqRGB, blendEqAlpha;
  GLfloat blendColour[4];
  GLboolean depthTest, depthMask;
  GLint depthFunc;
  GLfloat depthRange[2];
  GLboolean colourMask[4];

  void read() {
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRGB);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRGB);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEqRGB);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEqAlpha);
    glGetFloatv(GL_BLEND_COLOR, blendColour);
    depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetFloatv(GL_DEPTH_RANGE, depthRange);
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
  }
};

// Whether the rest of the state is what a painter's context has: drawing into the
// window's back buffer, no culling, stencil, alpha test, offset or other fragment
// operation, filled polygons and the lower-left clip origin.
bool plainState() {
  GLint drawFb = -1, polygonMode[2] = {0, 0}, origin = 0, depthMode = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  glGetIntegerv(GL_CLIP_ORIGIN, &origin);
  glGetIntegerv(GL_CLIP_DEPTH_MODE, &depthMode);
  const GLenum off[] = {GL_CULL_FACE,          GL_STENCIL_TEST,   GL_ALPHA_TEST,      GL_POLYGON_OFFSET_FILL,
                        GL_POLYGON_STIPPLE,    GL_POLYGON_SMOOTH, GL_COLOR_LOGIC_OP,  GL_DEPTH_CLAMP,
                        GL_RASTERIZER_DISCARD, GL_CLIP_DISTANCE0, GL_FRAMEBUFFER_SRGB};
  for (GLenum cap : off)
    if (glIsEnabled(cap)) return false;
  return drawFb == 0 && polygonMode[0] == GL_FILL && polygonMode[1] == GL_FILL && origin == GL_LOWER_LEFT &&
         depthMode == GL_NEGATIVE_ONE_TO_ONE;
}

// Colour and depth textures of the window's size, attached to a framebuffer of the
// main context for copies to and from the window.
struct copyTarget {
  GLuint colour = 0, depth = 0, framebuffer = 0;

  void make(int width, int height) {
    if (framebuffer == 0) glCreateFramebuffers(1, &framebuffer);
    if (colour != 0) {
      glDeleteTextures(1, &colour);
      glDeleteTextures(1, &depth);
    }
    glCreateTextures(GL_TEXTURE_2D, 1, &colour);
    glTextureStorage2D(colour, 1, GL_RGBA8, width, height);
    glCreateTextures(GL_TEXTURE_2D, 1, &depth);
    glTextureStorage2D(depth, 1, GL_DEPTH24_STENCIL8, width, height);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
    glNamedFramebufferTexture(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
  }
};

// The indices of the job's triangles that may reach the band's rows, in their order.
GLsizei chooseBand(const surfacePaintJob& job, rows band, GLuint* out) {
  GLsizei n = 0;
  for (int r = 0; r < job.runs; r++) {
    const GLsizei first = job.runFirst[r], end = first + job.runCount[r];
    for (GLsizei i = first; i < end; i += 3) {
      const GLsizei t = i / 3;
      if (job.highRow[t] < band.lo || job.lowRow[t] >= band.hi) continue;
      out[n++] = job.indices[i];
      out[n++] = job.indices[i + 1];
      out[n++] = job.indices[i + 2];
    }
  }
  return n;
}

// Draws the band's triangles from the current context's vertex setup, through its
// element buffer `elements` (scratch holds the band's indices on their way there).
void drawBand(const surfacePaintJob& job, rows band, GLuint elements, GLuint* scratch) {
  const GLsizei n = chooseBand(job, band, scratch);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
  glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(n) * GLsizeiptr(sizeof(GLuint)), scratch);
  glDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_INT, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// A context of its own on one thread of the crew, drawing one band into the window's
// copy.
struct painter {
  GLXContext context = nullptr;
  GLXPbuffer surface = 0;
  unsigned targetsMade = 0;  // which making of the copy its framebuffer holds
  GLuint draw = 0;           // its own framebuffer onto the copy
  GLuint elements = 0;
  oglProgramObject* program = nullptr;
  GLint zFmDepthAt = -1;  // its uniform's location
  std::vector<GLuint> chosen;
  bool ready = false;
  GLenum error = GL_NO_ERROR;  // of its last band
};

struct painterSet {
  bool tried = false, usable = false;
  Display* display = nullptr;
  threadCrew* crew = nullptr;  // kept to the end of the process, as are the contexts
  painter painters[mostBands - 1];
  copyTarget window;  // the window's colour and depth, upside down
  int width = 0, height = 0;
  unsigned targetsMade = 0;
  GLuint elements = 0;  // the main context's band
  std::vector<GLuint> chosen;
  GLsizei room = 0;
  unsigned version = 0;
  GLsync copied = nullptr;  // the window's rows in the copy
  frameState bandsFor;
  rows bands[mostBands];
  std::vector<int> perRow;  // triangles starting in each row, for the bands

  int parts() const { return crew ? crew->parts() : 1; }
};

painterSet set;

// The window's own context draws the rows [band.lo, band.hi) of columns [x0, x1) into
// the window, in its own state.
void drawBandHere(const surfacePaintJob& job, rows band, int x0, int x1) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, band.lo, x1 - x0, band.hi - band.lo);
  drawBand(job, band, set.elements, set.chosen.data());
  glDisable(GL_SCISSOR_TEST);
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The painters' contexts, sharing the current one's objects, and a small pbuffer each
// to be current on. False when any cannot be made.
bool makeContexts() {
  set.display = glXGetCurrentDisplay();
  GLXContext shared = glXGetCurrentContext();
  if (!set.display || !shared) return false;
  int screen = 0;
  glXQueryContext(set.display, shared, GLX_SCREEN, &screen);
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
  int configs = 0;
  GLXFBConfig* config = glXChooseFBConfig(set.display, screen, wanted, &configs);
  if (!config || configs == 0) return false;
  const int size[] = {GLX_PBUFFER_WIDTH, 8, GLX_PBUFFER_HEIGHT, 8, None};
  XSync(set.display, False);
  int (*before)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXErrors);
  bool made = true;
  for (int p = 0; p + 1 < set.parts(); p++) {
    painter& pt = set.painters[p];
    pt.context = glXCreateNewContext(set.display, config[0], GLX_RGBA_TYPE, shared, True);
    if (pt.context) pt.surface = glXCreatePbuffer(set.display, config[0], size);
    made = made && pt.context && pt.surface;
  }
  XSync(set.display, False);
  XSetErrorHandler(before);
  XFree(config);
  return made;
}

// The first job of each painter thread: its context current, its framebuffers, buffer
// and program.
void startPainter(painter& pt, const surfacePaintJob& job) {
  if (!glXMakeContextCurrent(set.display, pt.surface, pt.surface, pt.context)) return;
  glCreateFramebuffers(1, &pt.draw);
  glGenBuffers(1, &pt.elements);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, pt.elements);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(job.mostIndices) * GLsizeiptr(sizeof(GLuint)), nullptr,
               GL_DYNAMIC_DRAW);
  pt.chosen.resize(size_t(job.mostIndices));
  pt.program = oglProgramFromStrings(job.vertexSource, job.fragmentSource);
  pt.program->begin();
  pt.program->set("depthMap", 0);  // the map is always on unit 0
  pt.zFmDepthAt = glGetUniformLocation(pt.program->prog, "zFmDepth");
  pt.program->end();
  // The copy it draws into is upside down: the upper-left origin rasterizes it as the
  // window is rasterized.
  glClipControl(GL_UPPER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  pt.ready = glGetError() == GL_NO_ERROR;
}

void setUp(const surfacePaintJob& job, int bands) {
  set.tried = true;
  if (!threadsAllowed || !(GLEW_VERSION_4_5 || (GLEW_ARB_clip_control && GLEW_ARB_direct_state_access))) return;
  // Copies of depth between the window and the textures need the same format.
  GLint depthBits = 0, stencilBits = 0, redBits = 0;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                        &depthBits);
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                        &stencilBits);
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE,
                                        &redBits);
  if (glGetError() != GL_NO_ERROR || depthBits != 24 || stencilBits != 8 || redBits != 8) return;
  set.crew = new threadCrew(std::min(bands, mostBands));
  if (set.parts() < 2 || !makeContexts()) return;
  set.room = job.mostIndices;
  set.chosen.resize(size_t(job.mostIndices));
  glGenBuffers(1, &set.elements);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, set.elements);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(job.mostIndices) * GLsizeiptr(sizeof(GLuint)), nullptr,
               GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  GLint most[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
  set.perRow.resize(size_t(most[1]) + 1);
  auto start = [&](int part) {
    if (part > 0) startPainter(set.painters[part - 1], job);
  };
  set.crew->run(start);
  set.usable = true;
  for (int p = 0; p + 1 < set.parts(); p++) set.usable = set.usable && set.painters[p].ready;
}

// Splits rows [lo, hi) into the bands, each painter's with about as many triangles
// starting in it as the others' (the first band firstBandShare times as many). The
// rasterizer reads and writes pixels in whole aligned blocks (of 4 x 4), so the bands
// the painters draw at once into the same copy meet only at rows of the copy that are
// a multiple of 16, and no block is shared.
void chooseBands(const surfacePaintJob& job, int lo, int hi) {
  const int tile = 16, h = set.height;
  std::fill(set.perRow.begin(), set.perRow.begin() + (hi - lo), 0);
  GLsizei all = 0;
  for (int r = 0; r < job.runs; r++)
    for (GLsizei t = job.runFirst[r] / 3; t < (job.runFirst[r] + job.runCount[r]) / 3; t++) {
      set.perRow[size_t(std::min(std::max(job.lowRow[t], lo), hi - 1) - lo)]++;
      all++;
    }
  const int parts = set.parts();
  int row = lo;
  GLsizei seen = 0;
  for (int b = 0; b < parts; b++) {
    set.bands[b].lo = row;
    const GLsizei upTo = GLsizei(double(all) * (firstBandShare + b) / (firstBandShare + parts - 1));
    while (row < hi && (seen < upTo || b == parts - 1)) seen += set.perRow[size_t(row++ - lo)];
    // Window row r is row h - 1 - r of the copy: a boundary at window row r falls
    // between blocks of the copy when h - r is a multiple of the tile.
    if (b < parts - 1 && row < hi) {
      const int aligned = h - (h - row + tile / 2) / tile * tile;
      while (row < std::min(aligned, hi)) seen += set.perRow[size_t(row++ - lo)];
      while (row > std::max(aligned, set.bands[b].lo)) seen -= set.perRow[size_t(--row - lo)];
    }
    set.bands[b].hi = b == parts - 1 ? hi : std::max(row, set.bands[b].lo);
  }
}

// Draws a band's triangles in a painter's context, into those rows of the copy once
// the main context's copy of the window is there.
void paintBand(painter& pt, const surfacePaintJob& job, const frameState& fs, rows band, int x0, int x1) {
  const int h = set.height;
  if (pt.targetsMade != set.targetsMade) {
    glNamedFramebufferTexture(pt.draw, GL_COLOR_ATTACHMENT0, set.window.colour, 0);
    glNamedFramebufferTexture(pt.draw, GL_DEPTH_STENCIL_ATTACHMENT, set.window.depth, 0);
    pt.targetsMade = set.targetsMade;
  }
  // Row r of the window is row h - 1 - r of the copy.
  const int top = h - band.hi, bottom = h - band.lo;
  glClientWaitSync(set.copied, 0, GL_TIMEOUT_IGNORED);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pt.draw);
  glViewport(fs.viewport[0], h - fs.viewport[1] - fs.viewport[3], fs.viewport[2], fs.viewport[3]);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, top, x1 - x0, bottom - top);
  if (fs.blend)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  glBlendFuncSeparate(GLenum(fs.blendSrcRGB), GLenum(fs.blendDstRGB), GLenum(fs.blendSrcAlpha),
                      GLenum(fs.blendDstAlpha));
  glBlendEquationSeparate(GLenum(fs.blendEqRGB), GLenum(fs.blendEqAlpha));
  glBlendColor(fs.blendColour[0], fs.blendColour[1], fs.blendColour[2], fs.blendColour[3]);
  if (fs.depthTest)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  glDepthFunc(GLenum(fs.depthFunc));
  glDepthMask(fs.depthMask);
  glDepthRange(fs.depthRange[0], fs.depthRange[1]);
  glColorMask(fs.colourMask[0], fs.colourMask[1], fs.colourMask[2], fs.colourMask[3]);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(fs.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(fs.modelview);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, job.map);
  pt.program->begin();
  glUniform3fv(pt.zFmDepthAt, 1, &job.zFmDepth.x);
  glBindBuffer(GL_ARRAY_BUFFER, job.vertices);
  glVertexPointer(3, GL_FLOAT, job.stride, nullptr);
  glTexCoordPointer(3, GL_FLOAT, job.stride, reinterpret_cast<const void*>(3 * sizeof(float)));
  drawBand(job, band, pt.elements, pt.chosen.data());
  pt.program->end();
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glFinish();  // done before the main context copies it back
  pt.error = glGetError();
}

}  // namespace

void allowPainterThreads() { threadsAllowed = XInitThreads() != 0; }

bool paintSurface(const surfacePaintJob& job, int windowHeight, int bands) {
  if (!set.tried) setUp(job, bands);
  if (!set.usable || job.mostIndices > set.room || !plainState()) return false;
  frameState fs;
  fs.read();
  // The rows and columns the draw can change: the viewport's, within the scissor's.
  GLint area[4] = {fs.viewport[0], fs.viewport[1], fs.viewport[2], fs.viewport[3]};
  if (fs.scissor) oglIntersectRect(area, fs.scissorBox);
  int x0 = area[0], x1 = area[0] + area[2];
  int lo = area[1], hi = area[1] + area[3];
  lo = std::max(lo, 0);
  hi = std::min(hi, windowHeight);
  x0 = std::max(x0, 0);
  // Only the columns and rows the triangles can reach need copying and sharing out.
  x0 = std::max(x0, std::min(job.reach[0], x1));
  x1 = std::min(std::max(job.reach[1], x0 - 1), x1 - 1) + 1;
  lo = std::max(lo, std::min(job.reach[2], hi));
  hi = std::min(std::max(job.reach[3], lo - 1), hi - 1) + 1;
  if (x1 <= x0 || hi <= lo) return true;  // nothing of the window can change
  const int width = fs.viewport[0] + fs.viewport[2], height = windowHeight;
  if (width != set.width || height != set.height) {
    set.width = width;
    set.height = height;
    set.window.make(width, height);
    set.targetsMade++;
  }
  x1 = std::min(x1, width);
  if (job.version != set.version || !std::equal(fs.viewport, fs.viewport + 4, set.bandsFor.viewport) ||
      fs.scissor != set.bandsFor.scissor || !std::equal(fs.scissorBox, fs.scissorBox + 4, set.bandsFor.scissorBox) ||
      set.bands[set.parts() - 1].hi != hi || set.bands[0].lo != lo) {
    chooseBands(job, lo, hi);
    set.version = job.version;
    set.bandsFor = fs;
  }

  // The painters' rows of the window upside down into the copy.
  const int h = set.height;
  if (fs.scissor) glDisable(GL_SCISSOR_TEST);
  const int above = set.bands[0].hi;  // the first band is drawn in the window itself
  // Depth goes with stencil: so the copy is of whole pixels, which keeps every depth
  // exact (depth alone is converted through floating point, and some move by a unit).
  const GLbitfield whole = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  if (above < hi)
    glBlitNamedFramebuffer(0, set.window.framebuffer, x0, above, x1, hi, x0, h - above, x1, h - hi, whole, GL_NEAREST);
  // The painters wait for the copy; this context draws its own band meanwhile.
  set.copied = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();

  auto paint = [&](int part) {
    const rows band = set.bands[part];
    if (band.hi <= band.lo) return;
    if (part > 0) {
      paintBand(set.painters[part - 1], job, fs, band, x0, x1);
      return;
    }
    drawBandHere(job, band, x0, x1);
    glFlush();  // rasterized while the painters still draw
  };
  set.crew->run(paint);
  glDeleteSync(set.copied);

  GLenum failed = GL_NO_ERROR;
  for (int p = 0; p + 1 < set.parts(); p++)
    if (set.painters[p].error != GL_NO_ERROR) failed = set.painters[p].error;
  if (failed != GL_NO_ERROR) {
    // A painter's band cannot be trusted: this context draws the painters' rows itself,
    // now and from now on.
    std::fprintf(stderr, "\"Show shadow map\": a painter context failed (GL error 0x%x); drawing in one context\n",
                 failed);
    set.usable = false;
    drawBandHere(job, rows{above, hi}, x0, x1);
  } else if (above < hi) {
    // The painters' rows back, the right way up.
    glBlitNamedFramebuffer(set.window.framebuffer, 0, x0, h - above, x1, h - hi, x0, above, x1, hi, whole, GL_NEAREST);
  }
  if (fs.scissor) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(fs.scissorBox[0], fs.scissorBox[1], fs.scissorBox[2], fs.scissorBox[3]);
  }
  return true;
}
