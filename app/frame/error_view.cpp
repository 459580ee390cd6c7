// The error view: each light's shadow of each side read out against the exact answer,
// counted and tinted.
#include "app/frame/error_view.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/exact/exact_shading.h"
#include "app/exact/exact_visibility.h"
#include "app/exact/view_buffers.h"
#include "app/frame/split_view.h"
#include "app/scene/back_buffer.h"
#include "app/scene/lighting.h"
#include "app/scene/pass_timer.h"
#include "app/scene/world.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/techniques/shadow_method.h"
#include "app/threads/thread_crew.h"
#include "ogl/fatal.h"
#include "ogl/util.h"

int show_errors = 0;
bool readout_at_once = true;
bool readout_draws_frame = true;
bool readout_redraws_stencil = true;
bool readout_steps_offscreen = true;
bool classify_lights_together = true;

namespace {

struct readoutBuffers {
  std::vector<unsigned char> none;   // the technique without shadows, RGBA
  std::vector<unsigned char> alone[2];  // each light's shadows alone, RGBA
  std::vector<unsigned char> exact;  // the exact answer's bits
  std::vector<unsigned short> hits;  // with disc lights, its rays that reach (2 per pixel)
  int rays = 0;                      // of how many per pixel and light; 0 without a light size
  std::vector<float> terms;          // each light's term, grey levels (2 per pixel), for a graded side
  std::vector<unsigned char> tint;   // the overlay, RGBA
  long tintedFrame = -1;             // the picture's frame the overlay was made for
  errorPicture picture;
};
readoutBuffers buffers;

// The state the display callback hands the frame pass, then the lighting program set up
// as for a technique; with `cleared`, the frame cleared too.
void freshFrame(const drawWorld& w, bool cleared = true) {
  glDisable(GL_SCISSOR_TEST);
  if (cleared) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  if (cleared)
    beginTechnique(w);
  else
    techniqueMatricesAndLighting(w);
}

// Largest drop, over the three colour channels, from `none` to `shown`.
inline int darkening(const unsigned char* none, const unsigned char* shown) {
  int d = 0;
  for (int c = 0; c < 3; c++) d = std::max(d, int(none[c]) - int(shown[c]));
  return d;
}

// What the exact answer says of one light at a pixel.
enum class exactLight { uncovered, reached, away, unreached };

inline exactLight exactLightAt(unsigned char bits, int light) {
  if (!(bits & exactCovered)) return exactLight::uncovered;
  if (!(bits & exactFacesBit(light))) return exactLight::away;
  return bits & exactReachesBit(light) ? exactLight::reached : exactLight::unreached;
}

// Compares one light's frame with the shadowless one at pixel i and records the errors.
// Against the exact light f (0 or 1, or the visible part of a disc light; 1 where the
// surface faces away, as nothing of the light is seen to take away) the technique's
// visibility v is 0 or 1 by whether it darkens the pixel (two levels where the surface
// faces away), or, read graded, 1 minus its darkening over the light's term.
[[gnu::always_inline]] inline void classifyPixel(int light, size_t i, bool graded, float perRay,
                                               errorCounts& counts) {
  errorPicture& p = buffers.picture;
  const exactLight exact = exactLightAt(buffers.exact[i], light);
  if (exact == exactLight::uncovered) return;
  const int darkened = darkening(&buffers.none[4 * i], &buffers.alone[light][4 * i]);
  float f = 1, v;
  if (exact == exactLight::away) {
    counts.away++;
    v = darkened >= awayDarkening ? 0.0f : 1.0f;
  } else {
    if (exact == exactLight::reached)
      counts.reached++;
    else
      counts.unreached++;
    f = buffers.rays > 0 ? float(buffers.hits[2 * i + light]) * perRay : exact == exactLight::reached ? 1.0f : 0.0f;
    if (graded) {
      const float term = buffers.terms[2 * i + light];
      v = term > 0 ? std::min(std::max(1.0f - float(darkened) / term, 0.0f), 1.0f) : 1.0f;
      if (std::fabs(f - v) * term < gradedSlack) v = f;
    } else {
      v = darkened >= errorDarkening ? 0.0f : 1.0f;
    }
    counts.blocked += 1.0f - f;
  }
  counts.lit += f;
  const float e = f - v;
  if (e == 0) return;
  p.strength[2 * i + light] = static_cast<unsigned char>(std::lround(255.0f * std::fabs(e)));
  if (e > 0) {
    counts.falseShadows++;
    counts.falseLight += e;
    p.bits[i] |= light == 0 ? errorFalse1 : errorFalse2;
  } else {
    counts.missedShadows++;
    counts.missedLight -= e;
    p.bits[i] |= light == 0 ? errorMissed1 : errorMissed2;
  }
}

// Compares the lights' frames (both, or light `light` alone) with the shadowless one
// over columns [x0, x1) of rows [y0, y1), as classifyPixel does, into counts[light].
// The counts are kept on the stack as they grow, apart from the other threads' (whose
// lines of memory they would otherwise share), and stored once at the end: the same
// sums in the same order.
void classifyRows(int light, bool both, int x0, int x1, int y0, int y1, bool graded, errorCounts counts[2]) {
  const errorPicture& p = buffers.picture;
  const float perRay = buffers.rays > 0 ? 1.0f / float(buffers.rays) : 0.0f;
  errorCounts sums[2];
  for (int y = y0; y < y1; y++) {
    const size_t row = static_cast<size_t>(y) * p.width;
    if (both) {
      for (int x = x0; x < x1; x++) {
        classifyPixel(0, row + x, graded, perRay, sums[0]);
        classifyPixel(1, row + x, graded, perRay, sums[1]);
      }
    } else {
      for (int x = x0; x < x1; x++) classifyPixel(light, row + x, graded, perRay, sums[light]);
    }
  }
  for (int l = 0; l < 2; l++)
    if (both || l == light) counts[l] = sums[l];
}

// The comparison shared out among a few threads, a band of rows each, each with counts
// of its own (per light), added up after.
struct classifyJob {
  static constexpr int maxParts = 16;
  int light = 0, x0 = 0, x1 = 0, parts = 1;
  bool both = false, graded = false;
  struct alignas(64) partCounts {
    errorCounts light[2];
  };
  partCounts counts[maxParts];
  void operator()(int part) {
    const int height = buffers.picture.height;
    classifyRows(light, both, x0, x1, height * part / parts, height * (part + 1) / parts, graded,
                 counts[part].light);
  }
};

void add(errorCounts& sum, const errorCounts& c) {
  sum.reached += c.reached;
  sum.away += c.away;
  sum.unreached += c.unreached;
  sum.falseShadows += c.falseShadows;
  sum.missedShadows += c.missedShadows;
  sum.lit += c.lit;
  sum.blocked += c.blocked;
  sum.falseLight += c.falseLight;
  sum.missedLight += c.missedLight;
}

// The error view's threads: the comparison and the tint share them out, a band of rows
// each.
threadCrew& viewCrew() {
  static threadCrew crew(classifyJob::maxParts);
  return crew;
}

// Compares both lights' frames with the shadowless one over columns [x0, x1) and
// records the errors, as classifyRows does, on a few threads: in one pass over the
// pictures (classify_lights_together), or one pass per light. Light 1's counts are
// added to the side's first, then light 2's, part by part, either way.
void classify(int x0, int x1, bool graded, errorCounts& counts) {
  threadCrew& crew = viewCrew();
  static classifyJob job;  // its counts are too many to put on the stack every frame
  job.x0 = x0, job.x1 = x1, job.graded = graded, job.parts = crew.parts();
  job.both = classify_lights_together;
  for (int light = 0; light < 2; light++) {
    job.light = light;
    if (!job.both || light == 0) crew.run(job);
    for (int part = 0; part < job.parts; part++) add(counts, job.counts[part].light[light]);
  }
}

// Counts one side's pixels over columns [x0, x1) as the point-like lights' exact answer
// sorts them, for a side that is that answer itself, which is wrong about none of them.
void countExact(int x0, int x1, errorCounts& counts) {
  const errorPicture& p = buffers.picture;
  for (int y = 0; y < p.height; y++)
    for (int x = x0; x < x1; x++) {
      const unsigned char bits = buffers.exact[static_cast<size_t>(y) * p.width + x];
      for (int light = 0; light < 2; light++) {
        switch (exactLightAt(bits, light)) {
          case exactLight::uncovered: break;
          case exactLight::away:
            counts.away++;
            counts.lit += 1;
            break;
          case exactLight::reached:
            counts.reached++;
            counts.lit += 1;
            break;
          case exactLight::unreached:
            counts.unreached++;
            counts.blocked += 1;
            break;
        }
      }
    }
}

// The detail boxes that only show something (a picture for inspection, or lines and
// surfaces added to the picture), by label; every other box changes the shadows.
struct detailRoleEntry {
  const char* label;
  detailRole role;
};
const detailRoleEntry detailRoles[] = {
    {"Show shadow centerline", detailRole::addition},
    {"Show double-shadow locations", detailRole::picture},
    {"Show stencil buffer", detailRole::picture},
    {"Show shadow volumes", detailRole::picture},
    {"Show shadow map", detailRole::addition},
    {"Show light-source view", detailRole::picture},
    {"Show shadow-map coordinates", detailRole::picture},
};

// The detail boxes of the "Shadows:" technique that show something, cleared for the
// length of the readout and set back after; with them, what the side judged.
class showBoxesOff {
 public:
  explicit showBoxesOff(bool applies) {
    if (!applies || shadow_mode < 0 || shadow_mode >= techniqueCount) return;
    int* boxes[3] = {&shadow_detail1, &shadow_detail2, &shadow_detail3};
    for (int i = 0; i < 3; i++) {
      const char* label = techniqueTable[shadow_mode].details[i];
      if (!label || !*boxes[i]) continue;
      const detailRole role = detailRoleOf(label);
      if (role == detailRole::shadows) continue;
      saved_[i] = *boxes[i];
      *boxes[i] = 0;
      judgedOff |= 1 << i;
      if (role == detailRole::picture) tinted = false;
    }
  }
  ~showBoxesOff() {
    int* boxes[3] = {&shadow_detail1, &shadow_detail2, &shadow_detail3};
    for (int i = 0; i < 3; i++)
      if (judgedOff & (1 << i)) *boxes[i] = saved_[i];
  }
  showBoxesOff(const showBoxesOff&) = delete;
  showBoxesOff& operator=(const showBoxesOff&) = delete;

  unsigned char judgedOff = 0;
  bool tinted = true;

 private:
  int saved_[3] = {0, 0, 0};
};

// Where a technique draws the lit scene first (litSceneFirst), the readout draws that
// scene once: it keeps the scene's colour in a framebuffer of its own and puts it back
// for the second light's shadows, over the depth the scene left, which the first
// light's shadows do not change. The frames themselves are drawn in the back buffer, as
// the visible frame is, pixel for pixel. (Only the colour is copied: a copy of depth
// between the window and a framebuffer object may round.)
class keptScene {
 public:
  // Copies the back buffer's colour over the 3-D area `a` into the kept scene (made or
  // remade for a window of width x height), or back.
  void keep(const int a[4], int width, int height) {
    if (width != width_ || height != height_) make(width, height);
    copy(0, fbo_, a);
  }
  void putBack(const int a[4]) { copy(fbo_, 0, a); }

 private:
  GLuint fbo_ = 0, colour_ = 0;
  int width_ = 0, height_ = 0;

  void make(int width, int height) {
    if (!fbo_) {
      glGenFramebuffers(1, &fbo_);
      glGenRenderbuffers(1, &colour_);
    }
    GLint drawFb = 0, readFb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    oglCheckFramebufferMade("the error view's kept scene");
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFb));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFb));
    width_ = width;
    height_ = height;
  }
  // Between the frames it copies, the scissor test is off.
  static void copy(GLuint from, GLuint to, const int a[4]) {
    GLint drawFb = 0, readFb = 0, readBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glReadBuffer(from ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glBlitFramebuffer(a[0], a[1], a[0] + a[2], a[1] + a[3], a[0], a[1], a[0] + a[2], a[1] + a[3], GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFb));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFb));
    glReadBuffer(GLenum(readBuffer));
    oglCheck("the error view's copy of the lit scene");
  }
};
keptScene scene;
// The visible frame, where the readout drew it on the way (readout_draws_frame), kept
// while light 2's shadows are drawn alone over the lit scene.
keptScene shownFrame;

// A framebuffer of a few colour buffers, and depth and stencil, as large as the window
// and turned as the window is (GL_MESA_framebuffer_flip_y: row 0 at the top in
// memory), so that it rasterizes exactly as the window does, every edge tie broken
// the same way, and its pixels are the window's at the same coordinates.
class flippedTarget {
 public:
  flippedTarget(int colours, const char* what) : colours_(colours), what_(what) {}
  // Whether the driver can: decided on the first call.
  static bool available() {
    static const bool can = [] {
      GLint drawBuffers = 0;
      glGetIntegerv(GL_MAX_DRAW_BUFFERS, &drawBuffers);
      glGetError();  // a driver that refuses the query just counts as lacking them
      return GLEW_MESA_framebuffer_flip_y && (glFramebufferParameteri || glFramebufferParameteriMESA) &&
             drawBuffers >= maxColours;
    }();
    return can;
  }
  // Binds it for drawing and reading (made or remade for a window of width x height),
  // every colour buffer drawn; release() binds back what was bound.
  void bind(int width, int height) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb_);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer_);
    if (width != width_ || height != height_) make(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  }
  void release() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFb_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFb_));
    glReadBuffer(GLenum(readBuffer_));
  }
  // While bound: draws into colour buffers [0, count) alone.
  void drawInto(int count) {
    const GLenum drawn[maxColours] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                      GL_COLOR_ATTACHMENT3};
    glDrawBuffers(count, drawn);
  }
  // While bound: copies colour buffer `buffer` over the rectangle `a` into the
  // framebuffer bound before (the window's back buffer), pixel for pixel.
  void copyShownFrame(const GLint a[4], int buffer) {
    glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + buffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFb_));
    glBlitFramebuffer(a[0], a[1], a[0] + a[2], a[1] + a[3], a[0], a[1], a[0] + a[2], a[1] + a[3], GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
    oglCheck("the error view's copy of the visible frame");
  }

 private:
  static constexpr int maxColours = 4;
  int colours_;
  const char* what_;
  GLuint fbo_ = 0, colour_[maxColours] = {0, 0, 0, 0}, depth_ = 0;
  int width_ = 0, height_ = 0;
  GLint drawFb_ = 0, readFb_ = 0, readBuffer_ = GL_BACK;

  void make(int width, int height) {
    if (!fbo_) {
      glGenFramebuffers(1, &fbo_);
      glGenRenderbuffers(colours_, colour_);
      glGenRenderbuffers(1, &depth_);
    }
    for (int i = 0; i < colours_; i++) {
      glBindRenderbuffer(GL_RENDERBUFFER, colour_[i]);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    for (int i = 0; i < colours_; i++)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER, colour_[i]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (glFramebufferParameteri)
      glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    else
      glFramebufferParameteriMESA(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    drawInto(colours_);
    oglCheckFramebufferMade(what_);
    width_ = width;
    height_ = height;
  }
};
// Where a technique draws its three readout pictures at once (drawsLightsApart): the
// three pictures and the frame with both lights' shadows.
flippedTarget apartFrames(4, "the error view's framebuffer");
// Where a technique that draws the lit scene first has its readout draw the visible
// frame (readout_steps_offscreen): the frame as it is drawn up, and the lit scene with
// light 2's shadows alone.
flippedTarget stepFrames(2, "the error view's framebuffer of steps");

// What `ask` says of a side's technique with the detail boxes that side draws with: the
// left side's are the panel's, the compared side's are clear.
bool askedWithSidesBoxes(const shadowMethod& technique, int side, bool (shadowMethod::*ask)() const) {
  if (side == 0) return (technique.*ask)();
  int* boxes[3] = {&shadow_detail1, &shadow_detail2, &shadow_detail3};
  int saved[3];
  for (int i = 0; i < 3; i++) saved[i] = *boxes[i], *boxes[i] = 0;
  const bool answer = (technique.*ask)();
  for (int i = 0; i < 3; i++) *boxes[i] = saved[i];
  return answer;
}

// Whether a side's technique draws the lit scene first, with the detail boxes that side
// draws with: the compared side's are clear.
bool litSceneFirst(const shadowMethod& technique, int side) {
  return askedWithSidesBoxes(technique, side, &shadowMethod::litSceneFirst);
}

// Whether a side's technique can draw the last light's shadows again from the stencil,
// with the detail boxes that side draws with.
bool redrawsFromStencil(const shadowMethod& technique, int side) {
  return askedWithSidesBoxes(technique, side, &shadowMethod::redrawsFromStencil);
}

// Whether a side's technique draws its three readout pictures at once, with the detail
// boxes that side draws with, as litSceneFirst asks.
bool drawsLightsApart(const shadowMethod& technique, int side) {
  if (!readout_at_once || !flippedTarget::available()) return false;
  return askedWithSidesBoxes(technique, side, &shadowMethod::drawsLightsApart);
}

// Draws a side's technique: the whole of it, or its half of the split view.
void drawSide(const drawWorld& w, shadowMethod& technique, int side, bool split) {
  if (split)
    drawSplitHalf(w, technique, side);
  else
    technique.draw(w);
  glUseProgramObjectARB(0);
}

// Draws one readout picture of a side in the window: mask 0 the lit scene, 1 and 2 light
// 1's and light 2's shadows alone; with `keepsScene`, the shadows over the lit scene kept
// from mask 0's picture (put back for mask 2). Leaves cast_shadows at the picture's.
void drawReadoutFrame(const drawWorld& w, shadowMethod& technique, int side, int mask, bool keepsScene, bool split,
                      const GLint area[4]) {
  cast_shadows = mask == 0 ? 0 : 1 << (mask - 1);
  if (keepsScene && mask == 2) scene.putBack(area);
  freshFrame(w, !keepsScene || mask == 0);
  lit_scene_in_place = keepsScene && mask > 0;
  drawSide(w, technique, side, split);
  lit_scene_in_place = false;
}

// Draws the shadows of the lights in `lights` (cast_shadows' bits) over the lit scene and
// whatever shadows are already in the back buffer. Leaves cast_shadows at `lights`.
void drawShadowsOver(const drawWorld& w, shadowMethod& technique, int side, int lights, bool split) {
  cast_shadows = lights;
  freshFrame(w, false);
  lit_scene_in_place = true;
  drawSide(w, technique, side, split);
  lit_scene_in_place = false;
}

// Whether a side of the split view is read out in the window: a technique that draws
// its pictures at once does so in the readout's framebuffer, and "Exact (ray cast)"
// under point-like lights is not drawn at all.
bool readOutInWindow(const shadowMethod* technique, int side) {
  if (!technique || drawsLightsApart(*technique, side)) return false;
  return !(dynamic_cast<const exactShading*>(technique) && !(light_size > 0));
}

// The draws of the visible frame that the readout makes on the way: timed as the
// frame's passes of the left side, where every other draw of the readout is held back.
class shownFrameTimed {
 public:
  explicit shownFrameTimed(bool shown) : shown_(shown) {
    if (!shown_) return;
    gpuPasses.hold(false);
    gpuPasses.side(0, passSetting(shadow_mode, shadowmap_res, shadow_detail1, shadow_detail2, shadow_detail3));
  }
  ~shownFrameTimed() {
    if (shown_) gpuPasses.hold(true);
  }
  shownFrameTimed(const shownFrameTimed&) = delete;
  shownFrameTimed& operator=(const shownFrameTimed&) = delete;

 private:
  bool shown_;
};

// The readout's draws stay out of the frame's passes for as long as it runs.
class readoutUntimed {
 public:
  readoutUntimed() { gpuPasses.hold(true); }
  ~readoutUntimed() { gpuPasses.hold(false); }
  readoutUntimed(const readoutUntimed&) = delete;
  readoutUntimed& operator=(const readoutUntimed&) = delete;
};

// cast_shadows as it was, put back on leaving the scope.
class castShadowsKept {
 public:
  castShadowsKept() : saved_(cast_shadows) {}
  ~castShadowsKept() { cast_shadows = saved_; }
  castShadowsKept(const castShadowsKept&) = delete;
  castShadowsKept& operator=(const castShadowsKept&) = delete;

 private:
  int saved_;
};

// Draws a side's three readout pictures at once into the readout's framebuffer, the
// side's half in the split view; the window's framebuffer is bound again after.
void drawAtOnce(const drawWorld& w, shadowMethod& technique, int side, bool split, const GLint area[4]) {
  apartFrames.bind(area[0] + area[2], std::max(win_h, area[1] + area[3]));
  {
    const castShadowsKept kept;
    cast_shadows = 3;
    freshFrame(w);
    lights_apart = true;
    drawSide(w, technique, side, split);
    lights_apart = false;
  }
  apartFrames.release();
}

// Everything a readout depends on besides the exact answer (whose version it keeps): the
// 3-D area and the window, the panel's settings, the camera, the lights and the objects.
// A frame that finds them, and the answer, as the last readout left them keeps its
// picture and figures, as the rays keep their answer.
struct readoutKey {
  int ints[18] = {};
  float floats[2] = {};
  long exactVersion = -1;
  float matrices[3][16] = {};
  float lights[2][3] = {};
  std::vector<double> objects;  // per object: radius, centre, the three axes

  // Records the frame's inputs; true when they are those recorded before.
  // (The exact answer's version is compared and kept apart: the frames do not show it.)
  bool update(const drawWorld& w, const GLint area[4], bool split) {
    bool same = true;
    auto keep = [&same](auto& stored, auto value) {
      if (stored != value) same = false;
      stored = value;
    };
    const int now[18] = {
        area[0],    area[1],      area[2],        area[3],        win_h,          view_w,
        view_h,     shadow_mode,  shadow_detail1, shadow_detail2, shadow_detail3, shadowmap_res,
        model_mode, compare_mode, compare_res,    shadow_filter,  split ? 1 : 0,  cullHiddenFaces ? 1 : 0};
    for (int i = 0; i < 18; i++) keep(ints[i], now[i]);
    keep(floats[0], light_size);
    const mat4* m[3] = {&w.modelMat, &w.viewMat, &w.persMat};
    for (int k = 0; k < 3; k++)
      for (int i = 0; i < 16; i++) keep(matrices[k][i], (&(*m[k])[0].x)[i]);
    for (int c = 0; c < 3; c++) {
      keep(lights[0][c], w.lightDir[c]);
      keep(lights[1][c], w.lightDir2[c]);
    }
    if (objects.size() != w.objects.size() * 13) {
      same = false;
      objects.resize(w.objects.size() * 13);  // allocates only when the scene grows
    }
    size_t i = 0;
    for (const drawObject& o : w.objects) {
      keep(objects[i++], o.radius);
      for (int k = 0; k < 3; k++) keep(objects[i++], o.center[k]);
      for (const Vector3d& axis : {o.orientation.getX(), o.orientation.getY(), o.orientation.getZ()})
        for (int k = 0; k < 3; k++) keep(objects[i++], axis[k]);
    }
    return same;
  }
};
readoutKey lastReadout;
bool readoutKept = false;  // whether the picture is that of lastReadout's inputs

}  // namespace

const errorPicture& lastErrorPicture() { return buffers.picture; }

detailRole detailRoleOf(const char* label) {
  for (const detailRoleEntry& e : detailRoles)
    if (label && std::strcmp(e.label, label) == 0) return e.role;
  return detailRole::shadows;
}

void errorViewSkipped() { buffers.picture.current = false; }

void errorViewForget() { readoutKept = false; }

// Which way readSide drew a side's pictures in steps.
struct sideSteps {
  bool offscreen = false;    // in stepFrames (readStepsOffscreen)
  bool fromStencil = false;  // light 2's shadows alone drawn again from the stencil
};

// The steps of a technique that draws the lit scene first, where the readout draws the
// visible frame on the way, drawn in stepFrames: the lit scene into both its colour
// buffers, light 1's shadows over it in the first, then light 2's shadows over both,
// which makes the visible frame in the first and light 2's shadows alone in the second
// at once, as two draws would (each buffer blends over its own colour, the depth and
// the stencil being the same for both). The visible frame is copied to the window.
static void readStepsOffscreen(const drawWorld& w, shadowMethod& technique, int side, bool split,
                               const GLint area[4], const drawWorld* startExact) {
  stepFrames.bind(area[0] + area[2], std::max(win_h, area[1] + area[3]));
  stepFrames.drawInto(2);
  {
    const shownFrameTimed timed(true);
    drawReadoutFrame(w, technique, side, 0, true, split, area);
  }
  if (startExact) exactVisibilityStart(*startExact, area[0], area[1], area[2], area[3]);
  readColourBuffer(GL_COLOR_ATTACHMENT0, area[0], area[1], area[2], area[3], buffers.none.data());
  stepFrames.drawInto(1);
  {
    const shownFrameTimed timed(true);
    drawShadowsOver(w, technique, side, 1, split);
  }
  readColourBuffer(GL_COLOR_ATTACHMENT0, area[0], area[1], area[2], area[3], buffers.alone[0].data());
  stepFrames.drawInto(2);
  {
    const shownFrameTimed timed(true);
    drawShadowsOver(w, technique, side, 2, split);
  }
  readColourBuffer(GL_COLOR_ATTACHMENT1, area[0], area[1], area[2], area[3], buffers.alone[1].data());
  stepFrames.copyShownFrame(area, 0);
  stepFrames.release();
}

// Draws a side's three readout pictures and reads them back: the lit scene into
// buffers.none, each light's shadows alone into buffers.alone[light]; at once where
// `atOnce`, else one by one in the window (the lit scene drawn once where the technique
// draws it first). With `shown`, the visible frame is drawn on the way, timed as the
// frame's, and left in the back buffer. With `startExact`, the exact answer's rays are
// set going after the first draw, to be cast while the rest is drawn. Returns which
// way it drew the steps.
static sideSteps readSide(const drawWorld& w, shadowMethod& technique, int side, bool split, const GLint area[4],
                     bool atOnce, bool shown, const drawWorld* startExact) {
  const castShadowsKept kept;
  if (atOnce) {
    {
      const shownFrameTimed timed(shown);
      drawAtOnce(w, technique, side, split, area);
    }
    if (startExact) exactVisibilityStart(*startExact, area[0], area[1], area[2], area[3]);
    apartFrames.bind(area[0] + area[2], std::max(win_h, area[1] + area[3]));
    if (shown) apartFrames.copyShownFrame(area, 3);
    readColourBuffer(GL_COLOR_ATTACHMENT0, area[0], area[1], area[2], area[3], buffers.none.data());
    for (int light = 0; light < 2; light++)
      readColourBuffer(GLenum(GL_COLOR_ATTACHMENT1 + light), area[0], area[1], area[2], area[3],
                       buffers.alone[light].data());
    apartFrames.release();
    return {};
  }
  const bool keepsScene = litSceneFirst(technique, side);
  if (shown && keepsScene && readout_steps_offscreen && flippedTarget::available()) {
    readStepsOffscreen(w, technique, side, split, area, startExact);
    return {true, false};
  }
  // Drawn in steps where the visible frame comes of it: light 2's shadows go over
  // light 1's, which gives the visible frame, kept while light 2's are drawn alone over
  // the lit scene put back, and put back after. A technique that can draws those again
  // from the stencil that its draw of the visible frame left, not the objects.
  const bool fromStencil = shown && keepsScene && readout_redraws_stencil && redrawsFromStencil(technique, side);
  for (int mask = 0; mask < 3; mask++) {
    if (shown && mask == 2) {
      {
        const shownFrameTimed timed(true);
        drawShadowsOver(w, technique, side, 2, split);
      }
      shownFrame.keep(area, area[0] + area[2], area[1] + area[3]);
      if (fromStencil) {
        scene.putBack(area);
        stencil_in_place = true;
        drawShadowsOver(w, technique, side, 2, split);
        stencil_in_place = false;
      } else {
        drawReadoutFrame(w, technique, side, 2, keepsScene, split, area);
      }
    } else {
      const shownFrameTimed timed(shown);
      drawReadoutFrame(w, technique, side, mask, keepsScene, split, area);
    }
    if (mask == 0 && startExact) exactVisibilityStart(*startExact, area[0], area[1], area[2], area[3]);
    if (keepsScene && mask == 0) scene.keep(area, area[0] + area[2], area[1] + area[3]);
    readBackBuffer(area[0], area[1], area[2], area[3], mask == 0 ? buffers.none.data() : buffers.alone[mask - 1].data());
    if (shown && mask == 2) shownFrame.putBack(area);
  }
  return {false, fromStencil};
}

bool errorViewReadout(const drawWorld& w, shadowMethod& left, shadowMethod* right) {
  const readoutUntimed untimed;
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  errorPicture& p = buffers.picture;
  const size_t pixels = static_cast<size_t>(std::max(area[2], 0)) * static_cast<size_t>(std::max(area[3], 0));
  // Storage follows the area (view_buffers.h): a frame of the same size allocates nothing.
  fitSize(buffers.none, 4 * pixels, "the error view's buffers");
  for (std::vector<unsigned char>& alone : buffers.alone) fitSize(alone, 4 * pixels, "the error view's buffers");
  // Whether anything the frames show has changed since the last readout.
  const bool framesSame = lastReadout.update(w, area, right != nullptr) && readoutKept;
  // Whether the left side's readout draws its visible frame on the way: its three
  // pictures drawn at once give it in a fourth buffer; a technique that draws the lit
  // scene first draws it in steps, the lit scene, light 1's shadows over it and light
  // 2's over those, read back between the steps. Not where a box is judged off (the
  // visible frame is not the readout's then), nor where the split view's right side is
  // read out in the window after the left one.
  bool leftAtOnce = false, shownDrawn = false;
  if (pixels) {
    const showBoxesOff judged(true);
    leftAtOnce = drawsLightsApart(left, 0);
    shownDrawn = readout_draws_frame && judged.judgedOff == 0 && (leftAtOnce || litSceneFirst(left, 0)) &&
                 !readOutInWindow(right, 1);
  }
  // Where the frames have changed, the left side's pictures go first, around the exact
  // answer: its surface pass (in a framebuffer of its own) after the first picture, so
  // that the driver rasterizes that picture while the surface pass is drawn, then its
  // rays on the crew's threads while the other pictures are drawn. ("Exact (ray cast)"
  // itself asks for the answer as it draws: it waits for the answer.)
  const bool leftFirst = pixels && !framesSame && !dynamic_cast<const exactShading*>(&left);
  sideSteps leftSteps;
  if (leftFirst) {
    const showBoxesOff judged(true);
    leftSteps = readSide(w, left, 0, right != nullptr, area, leftAtOnce, shownDrawn, &w);
  }
  const exactAnswer* exact = !pixels   ? nullptr
                             : leftFirst ? &exactVisibilityFinish()
                                         : &exactVisibility(w, area[0], area[1], area[2], area[3]);
  // Nothing it depends on has changed: the last picture and figures stand.
  const long version = exact ? exact->version : -1;
  const bool same = framesSame && lastReadout.exactVersion == version;
  lastReadout.exactVersion = version;
  readoutKept = true;
  if (same) {
    p.current = true;
    return false;
  }
  p.x = area[0], p.y = area[1], p.width = area[2], p.height = area[3];
  p.split = right != nullptr;
  p.leftWidth = p.split ? splitViewLeftWidth(p.width) : p.width;
  p.judgedOff[0] = p.judgedOff[1] = 0;
  p.tinted[0] = p.tinted[1] = true;
  p.atOnce[0] = p.atOnce[1] = false;
  p.shownDrawn[0] = p.shownDrawn[1] = false;
  p.offscreen[0] = p.offscreen[1] = false;
  p.fromStencil[0] = p.fromStencil[1] = false;
  p.sides[0] = p.sides[1] = errorCounts();
  p.frame++;
  p.current = true;
  fitSize(p.bits, pixels, "the error view's buffers");
  std::fill(p.bits.begin(), p.bits.end(), 0);
  fitSize(p.strength, 2 * pixels, "the error view's buffers");
  std::fill(p.strength.begin(), p.strength.end(), 0);
  fitSize(buffers.exact, pixels, "the error view's buffers");
  if (pixels == 0) return false;

  buffers.rays = 0;
  if (exact->width == p.width && exact->height == p.height && exact->bits.size() == pixels) {
    std::copy(exact->bits.begin(), exact->bits.end(), buffers.exact.begin());
    if (exact->rays > 0) {
      buffers.rays = exact->rays;
      fitSize(buffers.hits, 2 * pixels, "the error view's buffers");
      std::copy(exact->hits.begin(), exact->hits.end(), buffers.hits.begin());
    }
  } else {
    std::fill(buffers.exact.begin(), buffers.exact.end(), 0);
  }
  // Which sides are read graded (app/settings/technique_table.h); "Exact (ray cast)",
  // whose shading keeps each light's visible part of its term, is.
  const bool graded[2] = {techniqueTable[shadow_mode].gradedReadout,
                          p.split && (compare_mode == compareExact || techniqueTable[compare_mode - 1].gradedReadout)};
  if (graded[0] || graded[1]) {
    fitSize(buffers.terms, 2 * pixels, "the error view's buffers");
    exactLightTerms(p.x, p.y, p.width, p.height, buffers.terms.data());
  }

  for (int side = 0; side < (p.split ? 2 : 1); side++) {
    shadowMethod& technique = side == 0 ? left : *right;
    // Without a split, every column; with one, the side's half less its divider column.
    const int x0 = side == 0 ? 0 : p.leftWidth + 1;
    const int x1 = !p.split ? p.width : side == 0 ? p.leftWidth - 1 : p.width;
    // The left side is the "Shadows:" technique with the panel's boxes; the right one
    // draws with them clear.
    const showBoxesOff judged(side == 0);
    p.judgedOff[side] = judged.judgedOff;
    p.tinted[side] = judged.tinted;
    // "Exact (ray cast)" under point-like lights keeps each light's term exactly where
    // the rays say the light reaches, and drops only terms they count, of a grey level or
    // more: its frames would show the answer itself, so they are not drawn. (A disc
    // light's visible part goes through a texture of 255 steps: that side is read out.)
    if (buffers.rays == 0 && dynamic_cast<const exactShading*>(&technique)) {
      countExact(std::max(x0, 0), std::max(x1, 0), p.sides[side]);
      continue;
    }
    // A technique that can draws the three pictures at once, off the window.
    const bool atOnce = side == 0 ? leftAtOnce : drawsLightsApart(technique, side);
    const bool shown = side == 0 && shownDrawn;
    p.atOnce[side] = atOnce;
    p.shownDrawn[side] = shown;
    const sideSteps steps =
        side > 0 || !leftFirst ? readSide(w, technique, side, p.split, area, atOnce, shown, nullptr) : leftSteps;
    p.offscreen[side] = steps.offscreen;
    p.fromStencil[side] = steps.fromStencil;
    classify(std::max(x0, 0), std::max(x1, 0), graded[side], p.sides[side]);
  }
  // The visible frame, where it was drawn, stays in the back buffer.
  freshFrame(w, !shownDrawn);
  return shownDrawn;
}

// The overlay of the picture's wrong pixels over rows [y0, y1), RGBA.
static void fillTintRows(int y0, int y1) {
  const errorPicture& p = buffers.picture;
  unsigned char* out = buffers.tint.data() + static_cast<size_t>(y0) * p.width * 4;
  for (int y = y0; y < y1; y++)
    for (int x = 0; x < p.width; x++, out += 4) {
      // A side that shows a picture for inspection, not its shadows, is left as it is.
      const bool sideTinted = p.tinted[p.split && x >= p.leftWidth ? 1 : 0];
      const unsigned char b = sideTinted ? p.at(x, y) : 0;
      const unsigned char* kind1 = b & errorFalse1 ? falseShadowTint : b & errorMissed1 ? missedShadowTint : nullptr;
      const unsigned char* kind2 = b & errorFalse2 ? falseShadowTint : b & errorMissed2 ? missedShadowTint : nullptr;
      const unsigned char* colour = kind1 ? kind1 : kind2;
      const size_t i = static_cast<size_t>(y) * p.width + x;
      unsigned strength = kind1 ? p.strength[2 * i] : p.strength[2 * i + 1];
      unsigned full = 140;  // 55%
      if (kind1 && kind2) {
        const bool second = ((x + y) >> 2) & 1;
        colour = second ? kind2 : kind1;
        strength = p.strength[2 * i + (second ? 1 : 0)];
        full = 191;  // 75%
      }
      const unsigned char alpha = static_cast<unsigned char>((full * strength + 127) / 255);
      if (!colour) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = alpha;
    }
}

// The overlay made on a few threads, a band of rows each.
struct tintJob {
  int parts = 1;
  void operator()(int part) {
    const int height = buffers.picture.height;
    fillTintRows(height * part / parts, height * (part + 1) / parts);
  }
};

static void fillTint() {
  static tintJob job;
  fitSize(buffers.tint, buffers.picture.bits.size() * 4, "the error view's buffers");
  job.parts = viewCrew().parts();
  viewCrew().run(job);
}

// The overlay's texture, the 3-D area's size, made on first need and kept.
static GLuint tintTexture = 0;
static int tintTextureW = 0, tintTextureH = 0;

void errorViewTint() {
  const errorPicture& p = buffers.picture;
  const size_t pixels = p.bits.size();
  if (pixels == 0) return;
  if (!p.tinted[0] && !(p.split && p.tinted[1])) return;
  // Made again only for a picture read out afresh.
  const bool fresh = buffers.tintedFrame != p.frame;
  if (fresh) fillTint();
  buffers.tintedFrame = p.frame;

  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  GLint unpackBuffer = 0, activeUnit = GL_TEXTURE0, matrixMode = GL_MODELVIEW;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // Plain texel fragments, one texel a pixel: unit 0's texture replacing the colour,
  // no other unit, no lighting, depth or stencil test; blended by their alpha.
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  if (!tintTexture) glGenTextures(1, &tintTexture);
  glBindTexture(GL_TEXTURE_2D, tintTexture);
  if (p.width != tintTextureW || p.height != tintTextureH) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffers.tint.data());
    tintTextureW = p.width;
    tintTextureH = p.height;
  } else if (fresh) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, buffers.tint.data());
  }
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The quad covers the picture's rectangle exactly: each pixel centre samples its texel.
  glViewport(p.x, p.y, p.width, p.height);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glBegin(GL_QUAD_STRIP);
  glTexCoord2i(0, 0);
  glVertex2i(-1, -1);
  glTexCoord2i(1, 0);
  glVertex2i(1, -1);
  glTexCoord2i(0, 1);
  glVertex2i(-1, 1);
  glTexCoord2i(1, 1);
  glVertex2i(1, 1);
  glEnd();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GLenum(matrixMode));
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GLenum(activeUnit));
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
  glPopClientAttrib();
  glPopAttrib();
}

void formatErrorLine(const errorCounts& c, const char* prefix, char* out, size_t size) {
  std::snprintf(out, size, "%sfalse %.1f%%  missed %.1f%%", prefix, c.falsePercent(), c.missedPercent());
}
