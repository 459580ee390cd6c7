// The error view: each technique's false and missed shadows against the exact answer.
// The figures must tell the techniques apart as their geometry says: what each one
// knows of the objects, and where it puts their shadows.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/cost_line.h"
#include "app/frame/error_view.h"
#include "app/exact/exact_visibility.h"
#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/settings/settings.h"
#include "app/scene/world.h"
#include "tests/support/scene_geometry.h"
#include "tests/support/scratch_files.h"

namespace {

enum { kNone, kDecal, kProjected, kProjectedStencil, kVolumes, kMaps, kPenumbra };
enum { kHigh, kMed, kLow };
enum { kSphere, kTeapot, kTorus, kPlane };

using scenetest::unit;

// Two lights some 40 degrees off the vertical, on opposite sides: long shadows, many of
// them on other objects, several reaching past the shadow maps' 3 by 3 square.
SnapshotOptions oblique(int technique, int type = kSphere, int resolution = kHigh) {
  SnapshotOptions o;
  o.technique = technique;
  o.type = type;
  o.resolution = resolution;
  o.setLight1 = o.setLight2 = true;
  o.light1 = unit(0.6, 0.2, 0.77);
  o.light2 = unit(-0.5, 0.4, 0.77);
  o.errors = true;
  return o;
}

// The error picture of one frame drawn with `o`.
const errorPicture& errorsOf(const SnapshotOptions& o, SnapshotImage* shown = nullptr) {
  SnapshotImage img = renderSnapshot(o);
  if (shown) *shown = img;
  return lastErrorPicture();
}

std::string figures(const errorCounts& c) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "false %.2f%% (%ld of %ld), missed %.2f%% (%ld of %ld)", c.falsePercent(),
                c.falseShadows, c.reached, c.missedPercent(), c.missedShadows, c.unreached);
  return buf;
}

// Two readouts of the same scene agree: every flag, strength and figure, and each
// side's sums of light to the bit.
void expectSameReadout(const errorPicture& a, const errorPicture& b) {
  EXPECT_TRUE(a.bits == b.bits);
  EXPECT_TRUE(a.strength == b.strength);
  for (int side = 0; side < 2; side++) {
    EXPECT_EQ(figures(a.sides[side]), figures(b.sides[side]));
    EXPECT_EQ(a.sides[side].lit, b.sides[side].lit);
    EXPECT_EQ(a.sides[side].falseLight, b.sides[side].falseLight);
    EXPECT_EQ(a.sides[side].missedLight, b.sides[side].missedLight);
  }
}

const unsigned char kLightBits[2][2] = {{errorFalse1, errorMissed1}, {errorFalse2, errorMissed2}};

TEST(ErrorView, NoneMissesEveryShadowAndMakesNoFalseOne) {
  for (int type : {kSphere, kTeapot, kTorus, kPlane}) {
    const errorCounts c = errorsOf(oblique(kNone, type)).sides[0];
    SCOPED_TRACE(model_mode_names[type]);
    // Objects cast shadows on the ground and on each other under both lights.
    ASSERT_GT(c.unreached, 5000) << figures(c);
    EXPECT_EQ(c.falseShadows, 0) << figures(c);
    EXPECT_EQ(c.missedShadows, c.unreached) << figures(c);
  }
}

// Whether a pixel lies within `r` pixels of a place where the exact answer changes for
// the light: the edge of a shadow, or of the surface the shadow falls on.
bool nearExactEdge(const exactAnswer& e, int x, int y, int light, int r) {
  const unsigned char mask = exactCovered | exactFacesBit(light) | exactReachesBit(light);
  const unsigned char here = e.at(x, y) & mask;
  for (int dy = -r; dy <= r; dy++)
    for (int dx = -r; dx <= r; dx++) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= e.width || py >= e.height) continue;
      if ((e.at(px, py) & mask) != here) return true;
    }
  return false;
}

// The false shadows of the last frame read out on pixels that face the light (and that
// the light reaches), per light added up; those on surfaces turned away from it left out.
long falseWhereLit(const errorPicture& p) {
  const exactAnswer& e = exactVisibility(*mainObject, p.x, p.y, p.width, p.height);
  long n = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int light = 0; light < 2; light++)
        n += (e.at(x, y) & exactFacesBit(light)) && (p.at(x, y) & kLightBits[light][0]);
  return n;
}

TEST(ErrorView, ShadowVolumesOfSpheresAreWrongOnlyAlongTheOutlinesAndOnTheFarSides) {
  const errorPicture& p = errorsOf(oblique(kVolumes, kSphere));
  const errorCounts c = p.sides[0];
  // The volumes' 16-sided outline of each sphere's radius, against the 10 by 5 sphere
  // drawn: a pixel or two apart along every shadow's edge. And each volume starts at its
  // sphere's great circle across the light, so the half turned away from the light lies
  // in its own volume and is darkened too.
  EXPECT_LT(c.falsePercent(), 2.0) << figures(c);
  EXPECT_LT(c.missedPercent(), 6.0) << figures(c);
  ASSERT_GT(c.unreached, 5000) << figures(c);
  // The exact answer of this very frame (kept: it is not cast again).
  const exactAnswer& e = exactVisibility(*mainObject, p.x, p.y, p.width, p.height);
  ASSERT_EQ(e.width, p.width);
  long wrong = 0, inside = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int light = 0; light < 2; light++)
        if (p.at(x, y) & (kLightBits[light][0] | kLightBits[light][1])) {
          wrong++;
          if (!nearExactEdge(e, x, y, light, 3) && (e.at(x, y) & exactFacesBit(light))) inside++;
        }
  EXPECT_LE(inside, wrong / 25) << inside << " of " << wrong
                                << " wrong pixels lie away from any outline on a side facing the light";
}

TEST(ErrorView, ShadowVolumesOfTeapotsCastRoundShadowsWhereTheLightPasses) {
  // A teapot's volume is its bounding sphere's: round shadows much larger than the pot.
  // Measured against the exact shadow's size: the lit ground around it is most of the
  // picture, whatever the technique.
  const errorPicture& s = errorsOf(oblique(kVolumes, kSphere));
  const errorCounts spheres = s.sides[0];
  const long spheresLit = falseWhereLit(s);
  const errorPicture& t = errorsOf(oblique(kVolumes, kTeapot));
  const errorCounts teapots = t.sides[0];
  const long teapotsLit = falseWhereLit(t);
  EXPECT_GT(teapotsLit, teapots.unreached / 8) << figures(teapots);
  EXPECT_LT(spheresLit, spheres.unreached / 12) << figures(spheres);
  EXPECT_GT(2 * teapotsLit, 5 * spheresLit) << figures(teapots) << " against " << figures(spheres);
  // The spout and the handle reach out of the ball: shadows missed there.
  EXPECT_GT(teapots.missedPercent(), 5.0) << figures(teapots);
}

TEST(ErrorView, ShadowMapsAtLowAreWrongMoreOftenThanAtHigh) {
  for (int technique : {kMaps, kPenumbra}) {
    SCOPED_TRACE(shadow_mode_names[technique]);
    const errorCounts high = errorsOf(oblique(technique, kSphere, kHigh)).sides[0];
    const errorCounts low = errorsOf(oblique(technique, kSphere, kLow)).sides[0];
    // 32 texels across the 3 by 3 square: each texel some 17 pixels wide on the ground,
    // and the lit sides of the objects striped with their own shadow. Beyond the square
    // both miss the same shadows.
    EXPECT_GT(low.falseShadows, 3 * high.falseShadows) << "Low: " << figures(low) << "; High: " << figures(high);
    EXPECT_GT(2 * (low.falseShadows + low.missedShadows), 3 * (high.falseShadows + high.missedShadows))
        << "Low: " << figures(low) << "; High: " << figures(high);
  }
}

// Which pixels of the 3-D area show the ground: those whose depth is the ground's at
// that pixel under the default camera. Read from the back buffer of the finished frame.
std::vector<unsigned char> groundPixels;
void readGround() {
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  std::vector<float> depth(size_t(vp[2]) * vp[3]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
  const scenetest::DefaultCamera cam{vp[2], vp[3]};
  const mat4 clip = mainObject->persMat * mainObject->viewMat;
  groundPixels.assign(depth.size(), 0);
  for (int y = 0; y < vp[3]; y++)
    for (int x = 0; x < vp[2]; x++) {
      const Vector3d g = cam.groundAt(x, y);
      const vec4 c = clip * vec4(float(g.x), float(g.y), 0.0f, 1.0f);
      const float ground = 0.5f * (c.z / c.w + 1.0f);
      groundPixels[size_t(y) * vp[2] + x] = std::fabs(depth[size_t(y) * vp[2] + x] - ground) < 2e-5f;
    }
}

TEST(ErrorView, ProjectedShadowsMissTheShadowsOnObjectsAndNoneOnTheGround) {
  frameHooks hooks;
  hooks.beforeSwap = readGround;
  setFrameHooks(hooks);
  // The readout's steps drawn in the window, which then holds the frame's depth (off the
  // window only the colour is copied to it); the figures are the same either way.
  readout_steps_offscreen = false;
  const errorPicture& p = errorsOf(oblique(kProjectedStencil, kSphere));
  readout_steps_offscreen = true;
  setFrameHooks(frameHooks());
  ASSERT_EQ(groundPixels.size(), p.bits.size());
  const exactAnswer& e = exactVisibility(*mainObject, p.x, p.y, p.width, p.height);
  long onObjects = 0, missedOnObjects = 0, onGround = 0, missedOnGround = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int light = 0; light < 2; light++) {
        const unsigned char b = e.at(x, y);
        if (!(b & exactCovered) || !(b & exactFacesBit(light)) || (b & exactReachesBit(light))) continue;
        const bool missed = p.at(x, y) & kLightBits[light][1];
        if (groundPixels[size_t(y) * p.width + x]) {
          onGround++;
          missedOnGround += missed;
        } else {
          onObjects++;
          missedOnObjects += missed;
        }
      }
  // Flattened onto the ground, the shadows never reach an object; on the ground they are
  // the objects' own outlines, missed at most along the edges.
  ASSERT_GT(onObjects, 1000);
  ASSERT_GT(onGround, 5000);
  EXPECT_GT(missedOnObjects, onObjects * 95 / 100) << missedOnObjects << " of " << onObjects;
  EXPECT_LT(missedOnGround, onGround * 3 / 100) << missedOnGround << " of " << onGround;
}

TEST(ErrorView, DecalsAreWrongBothWays) {
  // A disc under each object's centre: too round for the long shadows, and on the
  // ground only.
  const errorCounts c = errorsOf(oblique(kDecal, kSphere)).sides[0];
  EXPECT_GT(c.falseShadows, c.unreached / 8) << figures(c);
  EXPECT_GT(c.missedPercent(), 15.0) << figures(c);
}

// Every depth texture of the context answers lookups outside its square with `depth`:
// 1 as the map techniques make them, 0 as a broken one would (dark outside the square).
void setMapBorders(float depth) {
  const GLfloat border[4] = {depth, depth, depth, depth};
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  for (GLuint t = 1; t < 4096; t++) {
    if (!glIsTexture(t)) continue;
    glBindTexture(GL_TEXTURE_2D, t);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    GLint depthBits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &depthBits);
    glGetError();  // a texture of another target answers with an error: not a map
    if (depthBits > 0) glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

TEST(ErrorView, AMapDarkOutsideItsSquareShowsAsFalseShadows) {
  for (int technique : {kMaps, kPenumbra}) {
    SCOPED_TRACE(shadow_mode_names[technique]);
    const errorCounts sound = errorsOf(oblique(technique)).sides[0];
    // The maps are kept while nothing changes: the next frame reads the broken ones, once
    // the error view is told that something it cannot see has changed.
    setMapBorders(0.0f);
    errorViewForget();
    const errorCounts broken = errorsOf(oblique(technique)).sides[0];
    setMapBorders(1.0f);
    errorViewForget();
    const errorCounts mended = errorsOf(oblique(technique)).sides[0];
    // The ground beyond the square fills most of the picture.
    EXPECT_GT(broken.falsePercent(), sound.falsePercent() + 20.0) << figures(broken) << " against " << figures(sound);
    EXPECT_EQ(mended.falseShadows, sound.falseShadows) << figures(mended);
  }
}

// The picture's pixel as bytes.
const unsigned char* px(const SnapshotImage& img, int x, int y) { return &img.rgba[(size_t(y) * img.width + x) * 4]; }

// The frame drawn with `o` without the error view and with it, and its error picture.
const errorPicture& plainAndTinted(SnapshotOptions o, SnapshotImage& plain, SnapshotImage& tinted) {
  o.errors = false;
  plain = renderSnapshot(o);
  o.errors = true;
  return errorsOf(o, &tinted);
}

// How a pixel of the tinted picture shows the plain one: unchanged, or mixed `mix` with
// a tint (the false shadow's orange, the missed shadow's blue) within rounding.
enum shownAs { untouched, orange, blue, otherwise };
shownAs tintOf(const SnapshotImage& plain, const SnapshotImage& tinted, int x, int y, double mix) {
  auto mixedWith = [&](const unsigned char* tint) {
    for (int c = 0; c < 3; c++)
      if (std::fabs(px(tinted, x, y)[c] - ((1 - mix) * px(plain, x, y)[c] + mix * tint[c])) > 1.5) return false;
    return true;
  };
  if (std::equal(px(plain, x, y), px(plain, x, y) + 3, px(tinted, x, y))) return untouched;
  return mixedWith(falseShadowTint) ? orange : mixedWith(missedShadowTint) ? blue : otherwise;
}

// A pixel wrong for one light is mixed 55% with that error's tint; one wrong for both
// lights 75% with one of the two; every other pixel is the technique's own.
TEST(ErrorView, TintsOnlyTheWrongPixelsOfTheTechniquesOwnPicture) {
  SnapshotImage plain, tinted;
  const errorPicture& p = plainAndTinted(oblique(kDecal, kSphere), plain, tinted);
  ASSERT_EQ(plain.width, tinted.width);
  ASSERT_EQ(plain.height, tinted.height);
  long checked[3] = {0, 0, 0};  // untouched, one light, both lights
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const unsigned char b = p.at(x, y);
      const bool wrong1 = b & (errorFalse1 | errorMissed1), wrong2 = b & (errorFalse2 | errorMissed2);
      const shownAs shown = tintOf(plain, tinted, x, y, wrong1 && wrong2 ? 191 / 255.0 : 140 / 255.0);
      if (!wrong1 && !wrong2) {
        ASSERT_EQ(shown, untouched) << "pixel " << x << ", " << y;
        checked[0]++;
      } else if (wrong1 != wrong2) {
        const bool isFalse = b & (errorFalse1 | errorFalse2);
        ASSERT_EQ(shown, isFalse ? orange : blue) << "pixel " << x << ", " << y;
        checked[1]++;
      } else {
        const bool bothFalse = (b & errorFalse1) && (b & errorFalse2), bothMissed = (b & errorMissed1) && (b & errorMissed2);
        ASSERT_TRUE(bothFalse ? shown == orange : bothMissed ? shown == blue : shown == orange || shown == blue)
            << "pixel " << x << ", " << y;
        checked[2]++;
      }
    }
  EXPECT_GT(checked[1], 1000);
  EXPECT_GT(checked[2], 100);
}

// Which tint a pixel of the tinted picture is mixed with, by any share up to 75%: the
// one towards whose colour the pixel moved from the plain picture's (by more than 20
// levels), `untouched` where that cannot tell (it moved too little, or towards both),
// `otherwise` where it moved towards neither.
shownAs tintTowards(const SnapshotImage& plain, const SnapshotImage& tinted, int x, int y) {
  double d[3], moved = 0;
  for (int c = 0; c < 3; c++) {
    d[c] = double(px(tinted, x, y)[c]) - px(plain, x, y)[c];
    moved += d[c] * d[c];
  }
  if (moved < 20 * 20) return untouched;
  shownAs best = otherwise;
  int fits = 0;
  for (shownAs kind : {orange, blue}) {
    const unsigned char* tint = kind == orange ? falseShadowTint : missedShadowTint;
    double t[3], tt = 0, dt = 0;
    for (int c = 0; c < 3; c++) {
      t[c] = double(tint[c]) - px(plain, x, y)[c];
      tt += t[c] * t[c];
      dt += d[c] * t[c];
    }
    const double share = tt > 0 ? dt / tt : 0;
    if (share <= 0 || share > 0.76) continue;
    double off = 0;
    for (int c = 0; c < 3; c++) off = std::max(off, std::fabs(d[c] - share * t[c]));
    if (off < 2.5) {  // the rounding of the mix
      best = kind;
      fits++;
    }
  }
  return fits > 1 ? untouched : best;  // a colour on the way to both cannot tell
}

// A pixel false for one light and missed for the other shows both lights' tints in
// diagonal stripes four pixels wide: the light shown stays along one diagonal (down to
// the right on the screen) and changes every four pixels across a row. At Low the maps' texels make
// many such pixels: light 1's shadow of one texel's object on the lit side of another,
// light 2's missed where the texel is too coarse.
TEST(ErrorView, APixelWrongForBothLightsShowsStripesOfBothTints) {
  SnapshotImage plain, tinted;
  const errorPicture& p = plainAndTinted(oblique(kMaps, kSphere, kLow), plain, tinted);
  ASSERT_EQ(plain.width, tinted.width);
  // The light whose error the pixel shows (1 or 2; 0 where it cannot tell): orange is
  // the false shadow's light, blue the missed one's.
  auto lightShown = [&](int x, int y) {
    const unsigned char b = p.at(x, y);
    const bool false1 = (b & errorFalse1) && (b & errorMissed2), false2 = (b & errorMissed1) && (b & errorFalse2);
    if (!false1 && !false2) return 0;
    const shownAs tint = tintTowards(plain, tinted, x, y);
    EXPECT_NE(tint, otherwise) << "pixel " << x << ", " << y;
    if (tint != orange && tint != blue) return 0;
    return (tint == orange) == false1 ? 1 : 2;
  };
  long seen[3] = {0, 0, 0}, along = 0, alongSame = 0, across = 0, acrossSame = 0;
  for (int y = 1; y < p.height; y++)
    for (int x = 0; x + 4 < p.width; x++) {
      const int here = lightShown(x, y);
      if (here == 0) continue;
      seen[here]++;
      // Rows run bottom-up: (x + 1, y - 1) is the next pixel down to the right.
      const int next = lightShown(x + 1, y - 1), over = lightShown(x + 4, y);
      if (next) {
        along++;
        alongSame += next == here;
      }
      if (over) {
        across++;
        acrossSame += over == here;
      }
    }
  ASSERT_GT(along, 300);
  ASSERT_GT(across, 300);
  EXPECT_GT(seen[1], seen[2] / 4) << "light 1 " << seen[1] << ", light 2 " << seen[2];
  EXPECT_GT(seen[2], seen[1] / 4) << "light 1 " << seen[1] << ", light 2 " << seen[2];
  EXPECT_EQ(alongSame, along) << "the light shown changes along the stripes";
  EXPECT_EQ(acrossSame, 0) << "four pixels across a row show the same light";
}

TEST(ErrorView, BothHalvesOfTheSplitViewCountTheirOwnErrors) {
  SnapshotOptions o = oblique(kVolumes, kSphere);
  o.compare = 1 + kNone;
  const errorPicture& p = errorsOf(o);
  ASSERT_TRUE(p.split);
  const errorCounts left = p.sides[0], right = p.sides[1];
  EXPECT_LT(left.missedPercent(), 10.0) << figures(left);
  EXPECT_GT(right.unreached, 1000) << figures(right);
  EXPECT_EQ(right.missedShadows, right.unreached) << figures(right);
  EXPECT_EQ(right.falseShadows, 0) << figures(right);
  // Each side's flags lie in its own columns; the divider's two count for neither.
  for (int y = 0; y < p.height; y++)
    for (int x = p.leftWidth - 1; x <= p.leftWidth; x++) ASSERT_EQ(p.at(x, y), 0) << x << ", " << y;
}

TEST(ErrorView, TheExactSideOfTheSplitViewIsRight) {
  for (int type : {kSphere, kTeapot, kTorus, kPlane}) {
    SCOPED_TRACE(model_mode_names[type]);
    SnapshotOptions o = oblique(kMaps, type, kLow);
    o.compare = compareExact;
    const errorCounts right = errorsOf(o).sides[1];
    // Its shading drops a light's term exactly where the rays say the light is blocked,
    // and every term the rays count is at least the grey level the readout sees.
    ASSERT_GT(right.unreached, 5000) << figures(right);
    EXPECT_EQ(right.falseShadows, 0) << figures(right);
    EXPECT_EQ(right.missedShadows, 0) << figures(right);
  }
}

// The map techniques draw their three readout pictures at once, off the window: every
// flag, tint strength and count is the one of the three pictures drawn in the window.
// (With disc lights the snapshot refines the answer over frames that show the same
// scene: the last readout draws its pictures after the rays.)
TEST(ErrorView, ThePicturesDrawnAtOnceReadAsThoseDrawnOneByOne) {
  struct setting {
    const char* what;
    int technique, type, resolution, compare;
    float lightSize;
  };
  const setting settings[] = {
      {"maps, spheres, High", kMaps, kSphere, kHigh, 0, 0},
      {"maps, teapots, Low", kMaps, kTeapot, kLow, 0, 0},
      {"penumbra maps, tori, Med", kPenumbra, kTorus, kMed, 0, 0},
      {"maps, planes, disc lights (read graded)", kMaps, kPlane, kHigh, 0, 5},
      {"maps at High beside maps at Low", kMaps, kTeapot, kHigh, 1 + kMaps, 0},
      {"volumes beside penumbra maps", kVolumes, kSphere, kHigh, 1 + kPenumbra, 0},
  };
  for (const setting& c : settings) {
    SCOPED_TRACE(c.what);
    SnapshotOptions o = oblique(c.technique, c.type, c.resolution);
    o.compare = c.compare;
    o.compareResolution = kLow;
    o.lightSize = c.lightSize;
    // Each read out afresh, not kept from the frame before.
    errorViewForget();
    readout_at_once = false;
    const errorPicture apart = errorsOf(o);
    errorViewForget();
    readout_at_once = true;
    const errorPicture& together = errorsOf(o);
    ASSERT_GT(apart.sides[0].unreached, 1000) << figures(apart.sides[0]);
    EXPECT_FALSE(apart.atOnce[0] || apart.atOnce[1]);
    EXPECT_TRUE(together.atOnce[0] == (c.technique != kVolumes));
    EXPECT_TRUE(together.atOnce[1] == (c.compare != 0));
    expectSameReadout(apart, together);
  }
}

// The readout draws the left side's visible frame on the way where it can: the map
// techniques write it as a fourth picture of the three drawn at once; the techniques
// that draw the lit scene first draw it in steps: off the window, light 2's shadows
// over light 1's and alone over the lit scene in one draw into two buffers; or in the
// window, light 2's shadows over light 1's, then alone over the lit scene put back,
// drawn again from the stencil where the technique can, or with the objects again.
// Every pixel of the picture shown (with its tint), every flag, strength and count is
// the one the frame drawn on its own after the readout gives, still and after the
// objects have been moved by hand. Where a box is judged off, or the split view's right
// side is read out in the window, the frame is drawn on its own.
TEST(ErrorView, TheVisibleFrameDrawnByTheReadoutIsTheOneDrawnOnItsOwn) {
  struct setting {
    const char* what;
    int technique, type, details, compare;
    float lightSize;
    bool shown;  // whether the readout draws the visible frame
    bool light2Below = false, light1Below = false;
  };
  const setting settings[] = {
      {"none, teapots", kNone, kTeapot, 0, 0, 0, true},
      {"decals, tori", kDecal, kTorus, 0, 0, 0, true},
      {"projected, teapots", kProjected, kTeapot, 0, 0, 0, true},
      {"projected stencil, tori", kProjectedStencil, kTorus, 0, 0, 0, true},
      {"projected stencil beside exact", kProjectedStencil, kTeapot, 0, compareExact, 0, true},
      {"projected stencil, light 2 below the horizon", kProjectedStencil, kTeapot, 0, 0, 0, true, true},
      {"projected stencil, light 1 below the horizon", kProjectedStencil, kSphere, 0, 0, 0, true, false, true},
      {"volumes, spheres", kVolumes, kSphere, 0, 0, 0, true},
      {"volumes, depth-fail", kVolumes, kTeapot, 2, 0, 0, true},
      {"volumes, back faces skipped", kVolumes, kSphere, 4, 0, 0, true},
      {"maps, teapots", kMaps, kTeapot, 0, 0, 0, true},
      {"penumbra maps, tori", kPenumbra, kTorus, 0, 0, 0, true},
      {"maps, disc lights", kMaps, kPlane, 0, 0, 5, true},
      {"projected beside exact", kProjected, kTeapot, 0, compareExact, 0, true},
      {"maps beside exact", kMaps, kTorus, 0, compareExact, 0, true},
      {"volumes beside maps", kVolumes, kSphere, 0, 1 + kMaps, 0, true},
      {"projected with depth writes", kProjected, kSphere, 4, 0, 0, false},
      {"volumes shown (judged off)", kVolumes, kSphere, 1, 0, 0, false},
      {"decals with centre lines (judged off)", kDecal, kSphere, 1, 0, 0, false},
      {"maps with the map shown (judged off)", kMaps, kSphere, 1, 0, 0, false},
      {"volumes beside none (read out in the window)", kVolumes, kSphere, 0, 1 + kNone, 0, false},
      {"volumes beside exact, disc lights", kVolumes, kSphere, 0, compareExact, 5, false},
  };
  harnessStart();
  const std::vector<drawObject> saved = mainObject->objects;
  for (const setting& c : settings) {
    for (bool moved : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (moved ? ", moved" : ", still"));
      SnapshotOptions o = oblique(c.technique, c.type);
      o.detail1 = c.details & 1, o.detail2 = (c.details >> 1) & 1, o.detail3 = (c.details >> 2) & 1;
      o.compare = c.compare;
      o.lightSize = c.lightSize;
      if (c.light2Below) o.light2 = unit(-0.5, 0.4, -0.2);
      if (c.light1Below) o.light1 = unit(0.6, 0.2, -0.1);
      // Each drawn from the same placement, moved by hand after a first frame where
      // asked.
      auto draw = [&](bool drawsFrame, bool offscreen, bool fromStencil, SnapshotImage& shown) -> errorPicture {
        readout_draws_frame = drawsFrame;
        readout_steps_offscreen = offscreen;
        readout_redraws_stencil = fromStencil;
        mainObject->objects = saved;
        if (moved) {
          renderSnapshot(o);
          for (size_t i = 0; i < mainObject->objects.size(); i += 3) {
            mainObject->objects[i].center.x += 0.02;
            mainObject->objects[i].orientation.nudge(0.1, 0.05);
          }
        }
        // Every frame reads out afresh, the last one drawn included (the window may
        // draw frames of its own while it settles).
        frameHooks hooks;
        hooks.begin = errorViewForget;
        setFrameHooks(hooks);
        errorsOf(o, &shown);
        setFrameHooks(frameHooks());
        readout_draws_frame = true;
        readout_steps_offscreen = true;
        readout_redraws_stencil = true;
        return lastErrorPicture();
      };
      SnapshotImage apartImage;
      const errorPicture apart = draw(false, false, false, apartImage);
      ASSERT_GT(apart.sides[0].reached, 10000) << figures(apart.sides[0]);
      EXPECT_FALSE(apart.shownDrawn[0] || apart.shownDrawn[1]);
      EXPECT_FALSE(apart.offscreen[0] || apart.offscreen[1] || apart.fromStencil[0] || apart.fromStencil[1]);
      // The steps are those of a technique that draws the lit scene first (the map
      // techniques draw their pictures at once); in the window, "Projected (stencil)"
      // draws light 2's shadows alone again from its stencil.
      const bool steps = c.shown && c.technique != kMaps && c.technique != kPenumbra;
      const bool stencilKept = steps && c.technique == kProjectedStencil;
      struct way {
        const char* what;
        bool offscreen, fromStencil;
      };
      const way ways[] = {{"steps off the window", true, true},
                          {"steps in the window, from the stencil", false, true},
                          {"steps in the window, the objects again", false, false}};
      for (const way& k : ways) {
        SCOPED_TRACE(k.what);
        SnapshotImage shownImage;
        const errorPicture shown = draw(true, k.offscreen, k.fromStencil, shownImage);
        EXPECT_EQ(shown.shownDrawn[0], c.shown);
        EXPECT_FALSE(shown.shownDrawn[1]);
        EXPECT_EQ(shown.offscreen[0], k.offscreen && steps);
        EXPECT_EQ(shown.fromStencil[0], !k.offscreen && k.fromStencil && stencilKept);
        EXPECT_FALSE(shown.offscreen[1] || shown.fromStencil[1]);
        EXPECT_TRUE(apartImage.rgba == shownImage.rgba) << "the visible frames differ";
        expectSameReadout(apart, shown);
      }
    }
  }
  mainObject->objects = saved;
}

// The comparison made in one pass over the pictures for both lights gives every flag,
// strength and count (the sums of light to the bit) that one pass per light gives:
// read shadowed or not and read graded, with point-like and disc lights, in the split
// view, still and after the objects have been moved by hand.
TEST(ErrorView, BothLightsComparedInOnePassReadAsOnePassEach) {
  struct setting {
    const char* what;
    int technique, type, resolution, compare;
    float lightSize;
  };
  const setting settings[] = {
      {"volumes, spheres", kVolumes, kSphere, kHigh, 0, 0},
      {"maps, teapots (graded)", kMaps, kTeapot, kHigh, 0, 0},
      {"penumbra maps at Low, tori (graded)", kPenumbra, kTorus, kLow, 0, 0},
      {"decals beside maps", kDecal, kTeapot, kHigh, 1 + kMaps, 0},
      {"none beside exact", kNone, kTorus, kHigh, compareExact, 0},
      {"maps, disc lights", kMaps, kSphere, kMed, 0, 5},
      {"projected beside exact, disc lights", kProjected, kTeapot, kHigh, compareExact, 2},
  };
  harnessStart();
  const std::vector<drawObject> saved = mainObject->objects;
  for (const setting& c : settings) {
    for (bool moved : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (moved ? ", moved" : ", still"));
      SnapshotOptions o = oblique(c.technique, c.type, c.resolution);
      o.compare = c.compare;
      o.compareResolution = kLow;
      o.lightSize = c.lightSize;
      if (moved)
        for (size_t i = 0; i < mainObject->objects.size(); i += 4) {
          mainObject->objects[i].center.y += 0.03;
          mainObject->objects[i].orientation.nudge(-0.2, 0.1);
        }
      errorPicture pictures[2];
      for (bool together : {false, true}) {
        classify_lights_together = together;
        errorViewForget();
        pictures[together] = errorsOf(o);
      }
      classify_lights_together = true;
      mainObject->objects = saved;
      const errorPicture &apart = pictures[0], &together = pictures[1];
      ASSERT_GT(apart.sides[0].unreached, 1000) << figures(apart.sides[0]);
      EXPECT_GT(apart.sides[0].falseShadows + apart.sides[0].missedShadows, 100);
      EXPECT_TRUE(apart.bits == together.bits);
      EXPECT_TRUE(apart.strength == together.strength);
      for (int side = 0; side < 2; side++) {
        const errorCounts &a = apart.sides[side], &t = together.sides[side];
        EXPECT_EQ(a.reached, t.reached);
        EXPECT_EQ(a.away, t.away);
        EXPECT_EQ(a.unreached, t.unreached);
        EXPECT_EQ(a.falseShadows, t.falseShadows);
        EXPECT_EQ(a.missedShadows, t.missedShadows);
        EXPECT_EQ(a.lit, t.lit);
        EXPECT_EQ(a.blocked, t.blocked);
        EXPECT_EQ(a.falseLight, t.falseLight);
        EXPECT_EQ(a.missedLight, t.missedLight);
      }
    }
  }
}

// A detail box that only shows something is left off while the shadows are read out:
// the figures and the flags are those of the technique's shadows as drawn without it.
// A box that replaces the picture with one for inspection keeps its picture untinted; one
// that adds a line or a surface to the shadowed picture gets the tint over it.
TEST(ErrorView, TheShowBoxesAreJudgedOffAndOnlyTheShadowedPictureIsTinted) {
  struct showCase {
    int technique, details;  // details: bit 0 "Detail 1", ...
    bool tinted;
  };
  const showCase cases[] = {
      {kVolumes, 1, false},           // "Show shadow volumes"
      {kProjectedStencil, 1, false},  // "Show double-shadow locations"
      {kProjectedStencil, 2, false},  // "Show stencil buffer"
      {kMaps, 2, false},              // "Show light-source view"
      {kMaps, 4, false},              // "Show shadow-map coordinates"
      {kPenumbra, 6, false},          // both
      {kMaps, 1, true},               // "Show shadow map", a surface in the scene
      {kDecal, 1, true},              // "Show shadow centerline"
  };
  for (const showCase& k : cases) {
    SCOPED_TRACE(std::string(shadow_mode_names[k.technique]) + " with boxes " + std::to_string(k.details));
    const errorPicture off = errorsOf(oblique(k.technique));
    ASSERT_GT(off.sides[0].reached, 100000);
    EXPECT_EQ(off.judgedOff[0], 0);
    SnapshotOptions o = oblique(k.technique);
    o.detail1 = k.details & 1, o.detail2 = (k.details >> 1) & 1, o.detail3 = (k.details >> 2) & 1;
    SnapshotImage shown;
    const errorPicture& on = errorsOf(o, &shown);
    EXPECT_EQ(on.judgedOff[0], k.details);
    EXPECT_EQ(on.tinted[0], k.tinted);
    const errorCounts a = off.sides[0], b = on.sides[0];
    EXPECT_EQ(b.reached, a.reached);
    EXPECT_EQ(b.away, a.away);
    EXPECT_EQ(b.unreached, a.unreached);
    EXPECT_EQ(b.falseShadows, a.falseShadows) << figures(b) << " against " << figures(a);
    EXPECT_EQ(b.missedShadows, a.missedShadows) << figures(b) << " against " << figures(a);
    EXPECT_TRUE(on.bits == off.bits);
    o.errors = false;
    const SnapshotImage plain = renderSnapshot(o);
    if (k.tinted)
      EXPECT_FALSE(shown.rgba == plain.rgba) << "the shadowed picture was left untinted";
    else
      EXPECT_TRUE(shown.rgba == plain.rgba) << "the picture for inspection was tinted";
  }
}

TEST(ErrorView, BoxesThatChangeTheShadowsAreJudgedAsDrawn) {
  // "Skip back faces" counts only the volumes' front faces: nothing takes a count back,
  // so every pixel behind a volume's near side is darkened, far beyond the shadows.
  const errorCounts drawn = errorsOf(oblique(kVolumes)).sides[0];
  SnapshotOptions o = oblique(kVolumes);
  o.detail3 = 1;
  const errorPicture& skipped = errorsOf(o);
  EXPECT_EQ(skipped.judgedOff[0], 0);
  EXPECT_TRUE(skipped.tinted[0]);
  EXPECT_GT(skipped.sides[0].falseShadows, 3 * drawn.falseShadows + 5000)
      << figures(skipped.sides[0]) << " against " << figures(drawn);
}

TEST(ErrorView, DarkeningOfASideTurnedAwayFromTheLightIsAFalseShadow) {
  // Each sphere's volume starts at its great circle across the light: its far half lies
  // inside, so every pixel of that half is darkened for that light, which never lights
  // it. The maps only drop a term that is nothing there.
  long away[2] = {0, 0}, darkenedAway[2] = {0, 0};
  for (int technique : {kVolumes, kMaps}) {
    SCOPED_TRACE(shadow_mode_names[technique]);
    // Seen from low on the side away from light 1, whose far sides then fill much of the view.
    SnapshotOptions o = oblique(technique);
    o.setView = true;
    o.view = unit(0.6, 0.2, 0.45);
    const errorPicture& p = errorsOf(o);
    const exactAnswer& e = exactVisibility(*mainObject, p.x, p.y, p.width, p.height);
    long covered = 0;
    const int t = technique == kVolumes ? 0 : 1;
    away[t] = darkenedAway[t] = 0;
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) {
        const unsigned char b = e.at(x, y);
        if (!(b & exactCovered)) continue;
        covered++;
        for (int light = 0; light < 2; light++) {
          if ((b & exactFacesBit(light)) || nearExactEdge(e, x, y, light, 2)) continue;
          away[t]++;
          darkenedAway[t] += (p.at(x, y) & kLightBits[light][0]) != 0;
        }
      }
    // Every pixel of a surface counts once for each light, facing it or not.
    const errorCounts c = p.sides[0];
    EXPECT_EQ(c.reached + c.away + c.unreached, 2 * covered) << figures(c);
    EXPECT_GE(c.away, away[t]);
  }
  ASSERT_GT(away[0], 5000);
  EXPECT_GT(darkenedAway[0], away[0] * 9 / 10) << darkenedAway[0] << " of " << away[0];
  EXPECT_EQ(darkenedAway[1], 0) << darkenedAway[1] << " of " << away[1];
}

TEST(ErrorView, TheCostColumnSaysWhenTheShadowsWereJudgedWithABoxOff) {
  for (int details : {1, 0}) {
    SCOPED_TRACE(details);
    SnapshotOptions o = oblique(kVolumes);
    o.detail1 = details;
    renderSnapshot(o);
    const char* want = details ? judgedLine : "";
    for (int i = 0; i < 2000 && std::string(errorLineText(2)) != want; i++) drawFrames(1);
    EXPECT_STREQ(errorLineText(2), want);
    EXPECT_EQ(std::string(errorLineText(0)).rfind("false ", 0), 0u) << errorLineText(0);
  }
}

// The error view takes "Exact (ray cast)" as right everywhere, without reading its frames
// back: that rests on its shading, checked here pixel by pixel against "None" in the
// same half of the split view.
TEST(ErrorView, TheExactShadingDarkensWhereTheRaysSayALightIsBlockedAndNowhereElse) {
  for (int type : {kSphere, kTeapot, kTorus}) {
    SCOPED_TRACE(model_mode_names[type]);
    SnapshotOptions o = oblique(kMaps, type);
    o.errors = false;
    o.compare = 1 + kNone;
    const SnapshotImage lit = renderSnapshot(o);
    o.compare = compareExact;
    const SnapshotImage exact = renderSnapshot(o);
    GLint area[4];
    glGetIntegerv(GL_VIEWPORT, area);
    const exactAnswer& e = exactVisibility(*mainObject, area[0], area[1], exact.width, exact.height);
    ASSERT_EQ(e.width, exact.width);
    long blocked = 0, same = 0;
    for (int y = 0; y < exact.height; y++)
      for (int x = exact.width / 2 + 1; x < exact.width; x++) {
        const unsigned char b = e.at(x, y);
        bool shadowed = false, away = false;
        for (int light = 0; light < 2; light++) {
          if (!(b & exactCovered)) continue;
          shadowed |= (b & exactFacesBit(light)) && !(b & exactReachesBit(light));
          away |= !(b & exactFacesBit(light));
        }
        int darker = 0, lighter = 0;
        for (int c = 0; c < 3; c++) {
          darker = std::max(darker, int(px(lit, x, y)[c]) - int(px(exact, x, y)[c]));
          lighter = std::max(lighter, int(px(exact, x, y)[c]) - int(px(lit, x, y)[c]));
        }
        ASSERT_EQ(lighter, 0) << x << ", " << y;
        if (shadowed) {
          blocked++;
          ASSERT_GE(darker, errorDarkening) << x << ", " << y;
        } else {
          // A light's term under a grey level, dropped where the surface faces away.
          ASSERT_LE(darker, away ? awayDarkening - 1 : 0) << x << ", " << y;
          same += darker == 0;
        }
      }
    EXPECT_GT(blocked, 5000);
    EXPECT_GT(same, 50000);
  }
}

// "None" misses every shadow and makes none; the exact side of a split view is right.
TEST(ErrorView, TheCostColumnShowsTheFiguresWhileTheViewIsOn) {
  SnapshotOptions o = oblique(kNone, kTeapot);
  o.compare = compareExact;
  o.frames = 1;
  renderSnapshot(o);
  // The lines are rewritten every half second, and an earlier frame's lines may still
  // be up: wait until both read this view's figures.
  for (int i = 0; i < 2000 && (std::string(errorLineText(0)) != "L false 0.0%  missed 100.0%" ||
                               std::string(errorLineText(1)) != "R false 0.0%  missed 0.0%");
       i++)
    drawFrames(1);
  EXPECT_STREQ(errorLineText(0), "L false 0.0%  missed 100.0%");
  EXPECT_STREQ(errorLineText(1), "R false 0.0%  missed 0.0%");
  o.errors = false;
  renderSnapshot(o);
  for (int i = 0; i < 2000 && errorLineText(0)[0] != '\0'; i++) drawFrames(1);
  EXPECT_STREQ(errorLineText(0), "");
  EXPECT_STREQ(errorLineText(1), "");
}

}  // namespace

#ifdef SNAPSHOT_TOOL
namespace {

// The snapshot tool's --errors: the figures on one line, and the tinted picture the
// program draws with those settings.
TEST(ErrorView, TheSnapshotToolPrintsTheFiguresOnOneLine) {
  scratch::scratchFolder folder("errors_snapshot");
  const std::string out = folder / "errors.png";
  const std::string cmd = std::string(SNAPSHOT_TOOL) +
                          " --errors --technique None --compare Decal --light1 0.6,0.2,0.77 --size 400x300 --out '" +
                          out + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) text += buf;
  ASSERT_EQ(pclose(p), 0) << text;
  float f[4];
  ASSERT_EQ(
      std::sscanf(text.c_str(), "L false %f%%  missed %f%%  R false %f%%  missed %f%%\n", &f[0], &f[1], &f[2], &f[3]),
      4)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 100.0f);
  EXPECT_GT(f[2], 0.0f);

  int w = 0, h = 0, n = 0;
  unsigned char* png = stbi_load(out.c_str(), &w, &h, &n, 4);
  ASSERT_NE(png, nullptr) << out;
  SnapshotOptions o;
  o.errors = true;
  o.technique = kNone;
  o.compare = 1 + kDecal;
  o.setLight1 = true;
  o.light1 = unit(0.6, 0.2, 0.77);
  o.width = 400;
  o.height = 300;
  const SnapshotImage img = renderSnapshot(o);
  ASSERT_EQ(w, img.width);
  ASSERT_EQ(h, img.height);
  long differing = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++)
        differing += png[(size_t(h - 1 - y) * w + x) * 4 + c] != img.rgba[(size_t(y) * w + x) * 4 + c];
  stbi_image_free(png);
  EXPECT_EQ(differing, 0);
  // The left half misses every shadow: blue wherever the light is blocked.
  long blue = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w / 2 - 1; x++) blue += img.at(x, y, 2) > img.at(x, y, 0) + 0.3;
  EXPECT_GT(blue, 300);
}

// The tinted picture of the snapshot tool, a process of its own, with the settings of
// `o` (the two lights of oblique()) at 400 x 300; rows bottom-up as GL reads them.
std::vector<unsigned char> freshProcessPicture(const SnapshotOptions& o, const std::string& out) {
  const char* compared[] = {"Off",
                            "None",
                            "Decal",
                            "Projected (no stencil)",
                            "Projected (stencil)",
                            "Shadow Volumes",
                            "Shadow Maps",
                            "Penumbra Limit Maps",
                            "Exact (ray cast)"};
  const std::string cmd = std::string(SNAPSHOT_TOOL) + " --errors --technique " + std::to_string(o.technique) +
                          " --type " + std::to_string(o.type) + " --resolution " + std::to_string(o.resolution) +
                          " --compare '" + compared[o.compare] + "' --light1 0.6,0.2,0.77 --light2 -0.5,0.4,0.77" +
                          " --size 400x300 --out '" + out + "' > /dev/null";
  std::vector<unsigned char> rgba;
  if (std::system(cmd.c_str()) != 0) return rgba;
  int w = 0, h = 0, n = 0;
  unsigned char* png = stbi_load(out.c_str(), &w, &h, &n, 4);
  if (!png) return rgba;
  rgba.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; y++)
    std::copy_n(png + size_t(h - 1 - y) * w * 4, size_t(w) * 4, rgba.data() + size_t(y) * w * 4);
  stbi_image_free(png);
  return rgba;
}

// The shape switched to the teapot and back: the spheres' figures and tint are those a
// fresh start with the same settings draws, whichever of the rays' kept answers the
// frame finds again. (The graded readout of the maps weighs each pixel by the lights'
// terms on the surface the rays were cast from.)
TEST(ErrorView, SwitchingTheShapeBackReadsTheSpheresAsAFreshStartDoes) {
  struct sequence {
    const char* what;
    int before;  // the technique drawn with spheres, then teapots, before the last picture
    int compare;
  };
  const sequence sequences[] = {
      {"Shadow Maps at Low", kMaps, 0},
      {"Shadow Volumes, then Shadow Maps at Low beside Exact", kVolumes, compareExact},
  };
  scratch::scratchFolder folder("shape_switched_back");
  for (const sequence& q : sequences) {
    SCOPED_TRACE(q.what);
    SnapshotOptions o = oblique(q.before, kSphere, kLow);
    o.width = 400;
    o.height = 300;
    renderSnapshot(o);
    o.type = kTeapot;
    renderSnapshot(o);
    o.technique = kMaps;
    o.type = kSphere;
    o.compare = q.compare;
    const SnapshotImage shown = renderSnapshot(o);
    const std::vector<unsigned char> fresh = freshProcessPicture(o, folder / "fresh.png");
    ASSERT_EQ(fresh.size(), shown.rgba.size());
    long differing = 0;
    for (size_t i = 0; i < fresh.size(); i += 4) differing += !std::equal(&fresh[i], &fresh[i] + 3, &shown.rgba[i]);
    EXPECT_EQ(differing, 0) << figures(lastErrorPicture().sides[0]);
  }
}

}  // namespace
#endif
