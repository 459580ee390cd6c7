// Back-face culling of the closed shapes: it may drop only faces that no pass could
// show. An object cut open by a pass's near plane, or holding the eye, shows its inside,
// so it keeps all its faces; every other closed object still culls.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/scene/lighting.h"
#include "app/scene/near_cut.h"
#include "app/settings/settings.h"
#include "app/techniques/shadow_maps.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "ogl/program.h"
#include "tests/support/placed_objects.h"
#include "tests/support/scene_geometry.h"

namespace {

// The camera of the frame pass (see drawWorld::draw) for a square 3-D area: the
// rotation centre at the origin, the eye at (0, 0, D) looking down -z, the near plane
// at z = D / 1.1.
mat4 cameraAt(float D) {
  mat4 m(1.0);
  m[2][2] = -0.1f;
  m[2][3] = -1.0f;
  m[3][3] = D;
  return m;
}

// A map's depth pass for a light straight overhead: r = 0 at z = 3, r = 1 at z = 0.
mat4 overheadMap() {
  mat4 m(1.0);
  m[2][2] = -2.0f / 3.0f;  // clip z = 2r - 1 = 1 - 2z/3
  m[3][2] = 1.0f;
  return m;
}

struct BallCase {
  const char* what;
  bool ortho;
  Vector3d c;
  double r;
  bool opens;
};

}  // namespace

TEST(NearCut, BallsThatAPassCanSeeInto) {
  // Camera with D = 1.1: eye at z = 1.1, near plane at z = 1.
  const BallCase cases[] = {
      {"well in front", false, Vector3d(0, 0, 0), 0.2, false},
      {"touching the near plane from in front", false, Vector3d(0.3, 0, 0.8), 0.2, true},
      {"cut by the near plane, off the axis", false, Vector3d(5, -4, 1.05), 0.1, true},
      {"between the near plane and the eye", false, Vector3d(0, 0, 1.06), 0.03, false},
      {"holding the eye, short of the near plane", false, Vector3d(0, 0, 1.12), 0.05, true},
      {"behind the eye", false, Vector3d(0, 0, 2), 0.2, false},
      {"inside the map's slab", true, Vector3d(0.5, 0.5, 1.5), 0.2, false},
      {"through the slab's top", true, Vector3d(0.5, 0.5, 2.9), 0.2, true},
      {"through the ground, the slab's far side", true, Vector3d(0.5, 0.5, 0.1), 0.2, false},
      {"above the slab", true, Vector3d(0.5, 0.5, 3.5), 0.2, false},
  };
  const nearCut camera(cameraAt(1.1f)), map(overheadMap());
  for (const BallCase& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ((k.ortho ? map : camera).opens(k.c, k.r), k.opens);
  }
}

namespace {

// Front faces green, back faces red, added up: with the depth test off a pixel shows
// red when any back face covers it.
const char* facingVertex = "void main(void) { gl_Position = ftransform(); }\n";
const char* facingFragment =
    "void main(void) { gl_FragColor = gl_FrontFacing ? vec4(0.0, 0.25, 0.0, 1.0) : vec4(0.25, 0.0, 0.0, 1.0); }\n";

struct Facing {
  long backPixels = 0;  // pixels where a back face was drawn
  long frontPixels = 0;
  std::vector<char> back;  // per pixel of the 3-D area, rows bottom-up
};

// Draws the objects of the last frame as a `faces` pass through the camera, and reads
// which pixels got back faces. `depth`: with the depth test, only the nearest surface.
Facing drawFacing(objectFaces faces, bool depth) {
  static oglProgramObject* p = nullptr;
  if (!p) p = oglProgramFromStrings(facingVertex, facingFragment);
  glutSetWindow(main_window);
  beginTechnique(*mainObject);
  p->begin();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  if (depth) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
  }
  mainObject->drawObjects(faces);
  p->end();
  glEnable(GL_DEPTH_TEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  std::vector<unsigned char> px(size_t(vp[2]) * vp[3] * 4);
  glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  Facing f;
  f.back.resize(size_t(vp[2]) * vp[3]);
  for (size_t i = 0; i < f.back.size(); i++) {
    f.back[i] = px[i * 4] > 0;
    f.backPixels += f.back[i];
    f.frontPixels += px[i * 4 + 1] > 0;
  }
  return f;
}

// The close camera: "Zoom:" 0.1, "Distance:" 1.5, two oblique lights. The eye stands
// at (0.5, 0.5, 2.2), the near plane at z = 2.2 - 1.5 / 11, through the two highest
// objects of the scene.
SnapshotOptions closeCamera(int technique, int type) {
  SnapshotOptions o;
  o.technique = technique;
  o.type = type;
  o.zoom = 0.1f;
  o.distance = 1.5f;
  o.setLight1 = o.setLight2 = true;
  o.light1 = vec3(0.6f, 0.2f, 0.77f);
  o.light2 = vec3(-0.5f, 0.4f, 0.77f);
  o.frames = 3;
  return o;
}

// Both draw their maps again in every frame: a map kept from a frame with the other
// culling would hide the difference.
SnapshotImage withCulling(const SnapshotOptions& o) {
  keep_unchanged_maps = false;
  SnapshotImage img = renderSnapshot(o);
  keep_unchanged_maps = true;
  return img;
}

SnapshotImage withoutCulling(const SnapshotOptions& o) {
  cullHiddenFaces = false;
  SnapshotImage img = withCulling(o);
  cullHiddenFaces = true;
  return img;
}

long differingPixels(const SnapshotImage& a, const SnapshotImage& b, const std::vector<char>* only = nullptr) {
  long n = 0;
  for (size_t i = 0; i < a.rgba.size() / 4; i++)
    if ((!only || (*only)[i]) && std::memcmp(&a.rgba[i * 4], &b.rgba[i * 4], 3) != 0) n++;
  return n;
}

const char* typeName(int type) { return model_mode_names[type]; }

}  // namespace

TEST(FaceCulling, ObjectsCutByTheNearPlaneShowTheirInsideInEveryTechnique) {
  for (int type : {0, 2}) {
    // Where the nearest surface is a back face, the object's inside shows.
    renderSnapshot(closeCamera(0, type));
    Facing inside = drawFacing(objectFaces::all, true);
    SCOPED_TRACE(typeName(type));
    ASSERT_GT(inside.backPixels, 1000) << "no object cut open in this view";
    for (int t = 0; t < techniqueCount; t++) {
      SCOPED_TRACE(shadow_mode_names[t]);
      SnapshotOptions o = closeCamera(t, type);
      SnapshotImage culled = withCulling(o);
      SnapshotImage all = withoutCulling(o);
      ASSERT_EQ(culled.rgba.size(), inside.back.size() * 4);
      EXPECT_EQ(differingPixels(culled, all, &inside.back), 0) << "of " << inside.backPixels << " inside pixels";
      // Elsewhere only the uncut objects cull, which at most moves single pixels of a
      // torus's outline where rounding lets a back face win.
      EXPECT_LE(differingPixels(culled, all), 20);
    }
  }
}

TEST(FaceCulling, AnUncutViewStillCullsTheClosedShapes) {
  struct Case {
    int type;
    bool culled;
  };
  const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(typeName(k.type));
    SnapshotOptions o;
    o.technique = 0;
    o.type = k.type;
    renderSnapshot(o);  // the usual camera: every object well beyond the near plane
    Facing seen = drawFacing(objectFaces::seen, false);
    Facing all = drawFacing(objectFaces::all, false);
    EXPECT_GT(seen.frontPixels, 10000);
    if (k.culled) {
      EXPECT_GT(all.backPixels, 10000);  // the probe sees back faces where they are drawn
      EXPECT_EQ(seen.backPixels, 0);
    } else {
      EXPECT_EQ(seen.backPixels, all.backPixels);
    }
  }
  // Under the close camera the cut objects keep their back faces, the others do not:
  // fewer back-face pixels than with nothing culled, yet some.
  renderSnapshot(closeCamera(0, 0));
  Facing seen = drawFacing(objectFaces::seen, false);
  Facing all = drawFacing(objectFaces::all, false);
  EXPECT_GT(seen.backPixels, 1000);
  EXPECT_LT(seen.backPixels, all.backPixels);
}

// A ball through the top of the map's slab (z = 3): the depth pass's near plane cuts
// it, and only its lower half, back faces as the light sees them, lies in the map.
// Both lights along (0.3, 0, 0.954) put its shadow about 0.94 along x from below it.
TEST(FaceCulling, AnObjectCutByAMapsNearPlaneStillShadows) {
  const vec3 light = vec3(0.3f, 0.0f, 0.954f).dir();
  PlacedObjects placed{{Vector3d(0.0, 0.5, 3.0), 0.2, Vector3d(0.5, 0.5, 0.5)}};
  for (int t : {5, 6}) {
    SCOPED_TRACE(shadow_mode_names[t]);
    SnapshotOptions o;
    o.technique = t;
    o.setLight1 = o.setLight2 = true;
    o.light1 = o.light2 = light;
    o.frames = 3;
    SnapshotImage img = withCulling(o);
    EXPECT_EQ(differingPixels(img, withoutCulling(o)), 0);
    // The shadow's centre on the ground, below the ball's lower half: only the ambient
    // 0.1 of the ground's 0.6 grey is left where both lights are blocked.
    const Vector3d ground = Vector3d(0.0, 0.5, 3.0) - Vector3d(light.x, light.y, light.z) * (3.0 / light.z);
    int px, py;
    scenetest::DefaultCamera{img.width, img.height}.pixel(ground, px, py);
    EXPECT_NEAR(img.at(px, py, 1), 0.06, 2.0 / 255) << "at pixel " << px << ", " << py;
  }
}
