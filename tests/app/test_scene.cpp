// The scene, the frame pass and the panel wiring, checked on the
// real program: GL cases start the demo through renderSnapshot (one window per test
// process) and read back the frames it draws.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/window/startup.h"
#include "app/driver/gl_capabilities.h"
#include "app/settings/detail_labels.h"
#include "app/techniques/shadow_method.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "glui/glui.h"
#include "ogl/util.h"
#include "tests/support/scene_geometry.h"

namespace {

vec4 apply(const mat4& m, float x, float y, float z, float w = 1) { return m * vec4(x, y, z, w); }

SnapshotImage shot(SnapshotOptions o = SnapshotOptions()) { return renderSnapshot(o); }

// Starts the program (or resizes it back) with the cheapest technique, "None".
void startProgram(int width = 900, int height = 750) {
  SnapshotOptions o;
  o.technique = 0;
  o.width = width;
  o.height = height;
  renderSnapshot(o);
}

int byte(const SnapshotImage& img, int x, int y, int c) {
  return img.rgba[(static_cast<size_t>(y) * img.width + x) * 4 + c];
}

}  // namespace

// ---------------------------------------------------------------------------------
// Scene model

TEST(SceneObjects, FirstObjectFromSeedOne) {
  drawWorld w;
  ASSERT_EQ(w.objects.size(), 20u);
  const drawObject& o = w.objects[0];
  EXPECT_NEAR(o.radius, 0.173088, 1e-6);
  EXPECT_NEAR(o.center.x, 0.407440, 1e-6);
  EXPECT_NEAR(o.center.y, 0.410081, 1e-6);
  EXPECT_NEAR(o.center.z, 1.273561, 1e-6);
  EXPECT_NEAR(o.velocity.x, 0.970064, 1e-6);
  EXPECT_NEAR(o.velocity.y, -0.240958, 1e-6);
  EXPECT_NEAR(o.velocity.z, -0.030259, 1e-6);
  EXPECT_NEAR(o.color.x, 0.294057, 1e-6);
  EXPECT_NEAR(o.color.y, 0.159340, 1e-6);
  EXPECT_NEAR(o.color.z, 0.347518, 1e-6);
  EXPECT_NEAR(o.angVel.x, 0.864463, 1e-6);
  EXPECT_NEAR(o.angVel.y, 0.506484, 1e-6);
  EXPECT_NEAR(o.angVel.z, 0.369003, 1e-6);
  EXPECT_EQ(w.groundZ, 0.0);
  EXPECT_NE(w.rb, nullptr);
  for (const drawObject& p : w.objects) {
    EXPECT_GE(p.radius, 0.1);
    EXPECT_LT(p.radius, 0.2);
    EXPECT_NEAR(p.orientation.getX().cross(p.orientation.getY()).dist(p.orientation.getZ()), 0, 1e-12);
  }
}

TEST(SceneObjects, InitObjectsRestartsTheSameScene) {
  drawWorld w;
  std::vector<drawObject> first = w.objects;
  for (drawObject& o : w.objects) o.animate(w, 0.1);  // move them away first
  w.initObjects();
  ASSERT_EQ(w.objects.size(), 20u);
  for (size_t i = 0; i < first.size(); i++) {
    EXPECT_EQ(w.objects[i].radius, first[i].radius);
    EXPECT_EQ(w.objects[i].center.dist(first[i].center), 0.0);
    EXPECT_EQ(w.objects[i].velocity.dist(first[i].velocity), 0.0);
    EXPECT_EQ(w.objects[i].angVel.dist(first[i].angVel), 0.0);
    EXPECT_EQ(w.objects[i].orientation.getZ().dist(first[i].orientation.getZ()), 0.0);
  }
}

TEST(SceneObjects, AnimateFallsAndBounces) {
  struct Case {
    const char* what;
    double z, vx, vz;  // start: centre height, velocity (vx, 0, vz)
    double endZ, endVx, endVz;
  } cases[] = {
      // 0.16 - 0.1 * (2 + 0.98) < 0.15 while falling: put back at the radius, reflected.
      {"bounce", 0.16, 1, -2, 0.15, 0.98, (2 + 0.98) * 0.93 * 0.98},
      // Below the radius but already rising: left where the step puts it.
      {"rising below the ground", 0.05, 0, 3, 0.05 + 0.1 * (3 - 0.98), 0, 3 - 0.98},
      // High above the ground: gravity only.
      {"free fall", 1.0, 0.5, 0, 1.0 - 0.1 * 0.98, 0.5, -0.98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drawWorld w;
    drawObject o = w.objects[0];
    o.radius = 0.15;
    o.center = Vector3d(0.3, 0.4, c.z);
    o.velocity = Vector3d(c.vx, 0, c.vz);
    Vector3d ang = o.angVel;
    o.animate(w, 0.1);
    EXPECT_NEAR(o.center.z, c.endZ, 1e-12);
    EXPECT_NEAR(o.center.x, 0.3 + 0.1 * c.vx, 1e-12);
    EXPECT_NEAR(o.velocity.x, c.endVx, 1e-12);
    EXPECT_NEAR(o.velocity.z, c.endVz, 1e-12);
    bool bounced = std::string(c.what) == "bounce";
    EXPECT_NEAR(o.angVel.y, bounced ? -0.4 * ang.y : ang.y, 1e-12);
    EXPECT_NEAR(o.angVel.z, bounced ? 0.4 * ang.z : ang.z, 1e-12);
  }
  // The worked value of the bounce.
  drawWorld w;
  drawObject o = w.objects[0];
  o.radius = 0.15;
  o.center = Vector3d(0, 0, 0.16);
  o.velocity = Vector3d(1, 0, -2);
  o.animate(w, 0.1);
  EXPECT_NEAR(o.velocity.z, 2.715972, 1e-6);
}

// ---------------------------------------------------------------------------------
// Frame-pass helpers

TEST(Flatten, SlidesPointsAlongTheLightOntoThePlane) {
  struct Case {
    vec3 dir;
    vec3 p, expect;
  } cases[] = {
      {vec3(0, 0, 1), vec3(0.3f, -0.7f, 1.5f), vec3(0.3f, -0.7f, 0.002f)},
      {vec3(0, 0, 1), vec3(5, 6, 0), vec3(5, 6, 0.002f)},
      {vec3(0.6f, 0, 0.8f), vec3(1, 0, 1), vec3(0.2515f, 0, 0.002f)},
      {vec3(0, -0.6f, 0.8f), vec3(0, 0, 2.002f), vec3(0, 1.5f, 0.002f)},
  };
  for (const Case& c : cases) {
    mat4 m = make_flatten(0.002, c.dir);
    vec4 q = apply(m, c.p.x, c.p.y, c.p.z);
    EXPECT_NEAR(q.x, c.expect.x, 1e-5);
    EXPECT_NEAR(q.y, c.expect.y, 1e-5);
    EXPECT_NEAR(q.z, c.expect.z, 1e-6);
    EXPECT_NEAR(q.w, 1, 1e-7);
  }
  vec3 d(0.6f, 0, 0.8f);
  make_flatten(0.002, d);
  EXPECT_EQ(d.x, 0.6f);  // taken by value
}

TEST(Flatten, LightAtOrBelowTheHorizonCastsNoShadow) {
  struct Case {
    vec3 dir;
    bool above;
  } cases[] = {
      {vec3(0, 0, 1), true},
      {vec3(0.6f, 0, 0.8f), true},
      {vec3(0.999f, 0, 0.0447f), true},
      {vec3(1, 0, 0), false},              // exactly at the horizon: would divide by zero
      {vec3(0.99999f, 0, 0.001f), false},  // shadows a thousand units long
      {vec3(0.6f, 0, -0.8f), false},       // below the ground
      {vec3(0, 0, -1), false},
      {vec3(NAN, 0, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "light " << c.dir.x << "," << c.dir.y << "," << c.dir.z);
    EXPECT_EQ(lightAboveHorizon(c.dir), c.above);
    mat4 m = make_flatten(0.002, c.dir);
    for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite((&m[0].x)[i]));
    if (!c.above) {
      // Everything lands on one point: flattened triangles cover no pixel.
      vec4 a = apply(m, 0.3f, 0.2f, 1.0f), b = apply(m, -4, 7, 0.5f);
      EXPECT_EQ(a.x, b.x);
      EXPECT_EQ(a.y, b.y);
      EXPECT_EQ(a.z, b.z);
      EXPECT_EQ(a.w, b.w);
      EXPECT_NEAR(a.z / a.w, 0.002, 1e-7);
    }
  }
}

TEST(FramePass, AnimationStepIsCappedAndScaled) {
  struct Case {
    double elapsed;
    int anim;
    double step;
  } cases[] = {
      {2.0, 1, 0.1},                       // "Fast" after a stall: capped
      {0.05, 1, 0.05}, {0.05, 2, 0.0005},  // "Slow"
      {2.0, 2, 0.001}, {0.05, 0, 0},       // "Off"
      {2.0, 0, 0},     {0.0, 1, 0},        // a clock that did not advance
      {0.05, 7, 0.05},                     // not a list entry: unscaled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed << ", anim " << c.anim);
    EXPECT_NEAR(animationStep(c.elapsed, c.anim), c.step, 1e-15);
  }
}

// The View ball turns the scene about (0.5, 0.5, 0.7): whatever the ball's rotation,
// that point stays at the origin of view space, and the ground's corner (0, 0, 0) turns
// about it at its distance.
TEST(FramePass, TheViewTurnsAboutTheScenesPivot) {
  const vec4 pivot(0.5f, 0.5f, 0.7f, 1.0f), corner(0, 0, 0, 1);
  const vec3 views[] = {{0, 0, 1}, {0.3f, -0.6f, 0.75f}, {1, 0, 0}, {0, -1, 0.01f}};
  for (const vec3& v : views) {
    SCOPED_TRACE(testing::Message() << v.x << "," << v.y << "," << v.z);
    SnapshotOptions o;
    o.setView = true;
    o.view = v.dir();
    shot(o);
    const vec4 p = mainObject->viewMat * pivot, c = mainObject->viewMat * corner;
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 0, 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);
    EXPECT_NEAR(p.w, 1, 1e-6);
    EXPECT_NEAR(vec3(c.x, c.y, c.z).mag(), std::sqrt(0.25 + 0.25 + 0.49), 1e-5);
  }
}

// ---------------------------------------------------------------------------------
// What the driver must offer

TEST(GlRequirements, NamesWhatIsMissing) {
  GlCapabilities full;
  full.glewOk = true;
  full.glMajor = 4;
  full.glMinor = 5;
  full.extensions = {"GL_ARB_shader_objects", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader", "GL_ARB_depth_texture",
                     "GL_ARB_shadow"};
  full.shaderEntryPoints = true;
  full.textureUnits = 8;
  full.vertexTextureUnits = 16;
  full.stencilBits = 8;
  EXPECT_EQ(missingGlRequirements(full), "");

  struct Case {
    const char* what;
    void (*change)(GlCapabilities&);
    const char* missing;
  } cases[] = {
      {"no GLEW", [](GlCapabilities& c) { c.glewOk = false; }, "GLEW initialisation"},
      {"no fragment shaders", [](GlCapabilities& c) { c.extensions.erase(c.extensions.begin() + 2); },
       "GL_ARB_fragment_shader"},
      {"no shaders at all",
       [](GlCapabilities& c) { c.extensions.erase(c.extensions.begin(), c.extensions.begin() + 3); },
       "GL_ARB_shader_objects, GL_ARB_vertex_shader, GL_ARB_fragment_shader"},
      {"entry points not loaded", [](GlCapabilities& c) { c.shaderEntryPoints = false; },
       "the GL_ARB_shader_objects entry points"},
      {"GL 1.3 without depth textures",
       [](GlCapabilities& c) {
         c.glMajor = 1, c.glMinor = 3;
         c.extensions.resize(3);
       },
       "GL_ARB_depth_texture, GL_ARB_shadow"},
      {"GL 1.4 has them in the core",
       [](GlCapabilities& c) {
         c.glMajor = 1, c.glMinor = 4;
         c.extensions.resize(3);
       },
       ""},
      {"one texture unit", [](GlCapabilities& c) { c.textureUnits = 1; }, "two texture units"},
      {"no stencil, one unit",
       [](GlCapabilities& c) {
         c.stencilBits = 0;
         c.textureUnits = 1;
       },
       "two texture units, a stencil buffer"},
      {"no texture lookups in vertex shaders", [](GlCapabilities& c) { c.vertexTextureUnits = 0; },
       "texture lookups in vertex shaders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlCapabilities caps = full;
    c.change(caps);
    EXPECT_EQ(missingGlRequirements(caps), c.missing);
  }
}

// ---------------------------------------------------------------------------------
// The running program

TEST(Program, StartsWithThePanelsInitialState) {
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  demo_start(&argc, argv);
  EXPECT_STREQ(check_detail1->get_name(), "Detail 1:");
  EXPECT_STREQ(check_detail2->get_name(), "Detail 2:");
  EXPECT_STREQ(check_detail3->get_name(), "Detail 3:");
  EXPECT_STREQ(panel.shadows->curr_text(), "Shadow Volumes");
  EXPECT_STREQ(panel.resolution->curr_text(), "High");
  EXPECT_STREQ(panel.type->curr_text(), "Sphere");
  EXPECT_STREQ(panel.animate->curr_text(), "Off");
  EXPECT_EQ(panel.shadows->item_count(), 7);
  EXPECT_FLOAT_EQ(panel.distance->get_float_val(), 3.0f);
  EXPECT_FLOAT_EQ(panel.zoom->get_float_val(), 0.5f);
  for (GLUI_Checkbox* c : {check_detail1, check_detail2, check_detail3}) EXPECT_EQ(c->get_int_val(), 0);
  EXPECT_EQ(missingGlRequirements(queryGlCapabilities(true)), "");

  // The first frame is drawn with "Shadow Volumes", which relabels the boxes.
  shot();
  EXPECT_STREQ(check_detail1->get_name(), "Show shadow volumes");
  EXPECT_STREQ(check_detail2->get_name(), "Use Carmack depth-flip");
  EXPECT_STREQ(check_detail3->get_name(), "Skip back faces");
}

TEST(Program, SpinnersClampTypedValues) {
  startProgram();
  struct Case {
    GLUI_Spinner* spinner;
    float* var;
    float typed, stored;
  } cases[] = {
      {panel.distance, &cameraDist, 20, 10.0f},
      {panel.zoom, &cameraZoom, 0, 0.1f},
      {panel.distance, &cameraDist, 4.5f, 4.5f},
      {panel.zoom, &cameraZoom, -3, 0.1f},
  };
  for (const Case& c : cases) {
    c.spinner->set_float_val(c.typed);
    EXPECT_FLOAT_EQ(*c.var, c.stored) << "typed " << c.typed;
  }
}

TEST(Program, DetailLabelsFollowTheTechniqueDrawn) {
  SnapshotOptions o;
  o.technique = 1;  // "Decal"
  shot(o);
  o.technique = 0;  // "None" keeps what the technique before it wrote
  shot(o);
  EXPECT_STREQ(check_detail1->get_name(), "Show shadow centerline");
  EXPECT_STREQ(check_detail2->get_name(), "");
  EXPECT_STREQ(check_detail3->get_name(), "");

  long before = glui->redraw_count();
  set_shadow_detail_names("Show shadow centerline", "", "");
  EXPECT_EQ(glui->redraw_count(), before);  // unchanged labels: no redraw
  set_shadow_detail_names("Show shadow centerline", "x", "");
  EXPECT_GT(glui->redraw_count(), before);
  EXPECT_STREQ(check_detail2->get_name(), "x");
}

TEST(Program, ViewportFollowsTheWindowAndThePanel) {
  SnapshotOptions o;
  o.width = 600;
  o.height = 500;
  SnapshotImage img = shot(o);
  int panelH = glui->get_height();
  ASSERT_GT(panelH, 0);
  ASSERT_LT(panelH, 500);
  // The viewport belongs to the main window's context; the panel's may be current after
  // the frames (it draws in a subwindow of its own).
  glutSetWindow(main_window);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[1], panelH);
  EXPECT_EQ(vp[2], 600);
  EXPECT_EQ(vp[3], 500 - panelH);
  EXPECT_EQ(view_w, 600);
  EXPECT_EQ(view_h, 500 - panelH);
  EXPECT_EQ(win_h, 500);
  EXPECT_EQ(img.width, 600);
  EXPECT_EQ(img.height, 500 - panelH);

  // Smaller than the panel: an empty 3-D area, drawn without a GL error (the display
  // callback would abort), and the picture comes back when the window grows.
  o.height = panelH / 2;
  for (o.technique = 0; o.technique < techniqueCount; o.technique++) {
    img = shot(o);
    EXPECT_EQ(view_h, 0);
    EXPECT_EQ(img.height, 0);
    for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite((&mainObject->persMat[0].x)[i]));
  }
  o.technique = 0;

  o.height = 500;
  img = shot(o);
  ASSERT_EQ(img.height, 500 - panelH);
  EXPECT_NEAR(byte(img, 2, 2, 1), 0.54 * 255, 1.0);  // lit ground in the corner
}

TEST(Program, DrawObjectsLeavesTheIdentity) {
  startProgram();
  glutSetWindow(main_window);
  for (int mode : {0, 1, 2, 3, 9}) {
    SCOPED_TRACE(testing::Message() << "model_mode " << mode);
    model_mode = mode;
    glMatrixMode(GL_MODELVIEW);
    const float m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    glLoadMatrixf(m);
    GLint depthBefore = 0, depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    mainObject->drawObjects();
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    float now[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, now);
    for (int i = 0; i < 16; i++) EXPECT_EQ(now[i], i % 5 == 0 ? 1.0f : 0.0f) << "element " << i;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  model_mode = 0;
}

TEST(Program, ProjectionOfTheDefaultCamera) {
  startProgram();
  int panelH = glui->get_height();
  startProgram(900, 600 + panelH);  // a 3-D area of 900 by 600
  ASSERT_EQ(view_w, 900);
  ASSERT_EQ(view_h, 600);
  const drawWorld& w = *mainObject;

  // Identity balls: both lights overhead, both flattenings straight down to 0.002.
  for (const vec3& l : {w.lightDir, w.lightDir2}) {
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.y, 0);
    EXPECT_EQ(l.z, 1);
  }
  for (const mat4* f : {&w.lightFlatten, &w.lightFlatten2}) {
    vec4 q = apply(*f, 0.25f, -3, 1.7f);
    EXPECT_FLOAT_EQ(q.x, 0.25f);
    EXPECT_FLOAT_EQ(q.y, -3);
    EXPECT_FLOAT_EQ(q.z, 0.002f);
  }

  const float expect[16] = {1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, -0.1f, -1, 0, 0, 0, 3};
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ((&w.persMat[0].x)[i], expect[i]) << "element " << i;

  mat4 clip = w.persMat * w.viewMat;
  vec4 c = apply(clip, 0.5f, 0.5f, 0.7f);  // the rotation centre
  EXPECT_NEAR(c.x / c.w, 0, 1e-6);
  EXPECT_NEAR(c.y / c.w, 0, 1e-6);
  EXPECT_NEAR(0.5 * (c.z / c.w) + 0.5, 0.5, 1e-6);  // window depth
  vec4 o0 = apply(clip, 0, 0, 0);
  EXPECT_NEAR(o0.x, -0.5, 1e-6);
  EXPECT_NEAR(o0.y, -0.75, 1e-6);
  EXPECT_NEAR(o0.z, 0.07, 1e-6);
  EXPECT_NEAR(o0.w, 3.7, 1e-6);
  // Near plane at view-space z = 3 / 1.1: normalised depth -1 there.
  vec4 n = apply(w.persMat, 0, 0, 3 / 1.1f);
  EXPECT_NEAR(n.z / n.w, -1, 1e-5);
  // The camera as the GL holds it.
  float proj[16];
  glGetFloatv(GL_PROJECTION_MATRIX, proj);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(proj[i], (&clip[0].x)[i]);
}

// A technique that records what it finds on entry and leaves a program bound.
class probeTechnique : public shadowMethod {
 public:
  GLboolean blend = 0, depthTest = 0, stencilTest = 1, cull = 1;
  GLint blendSrc = 0, blendDst = 0, depthFunc = 0, matrixMode = 0;
  float proj[16] = {0}, modelview[16] = {0};
  GLhandleARB program = 0;
  void draw(const drawWorld& w) override {
    blend = glIsEnabled(GL_BLEND);
    depthTest = glIsEnabled(GL_DEPTH_TEST);
    stencilTest = glIsEnabled(GL_STENCIL_TEST);
    cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_BLEND_SRC, &blendSrc);
    glGetIntegerv(GL_BLEND_DST, &blendDst);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    program = glGetHandleARB(GL_PROGRAM_OBJECT_ARB);
    w.drawScene();
    glUseProgramObjectARB(program);  // not unbound on purpose
  }
};

TEST(Program, FramePassPreparesTheTechniqueAndUnbindsAfter) {
  startProgram();
  glutSetWindow(main_window);
  probeTechnique probe;
  mainObject->draw(probe);
  EXPECT_TRUE(probe.blend);
  EXPECT_TRUE(probe.depthTest);
  EXPECT_FALSE(probe.stencilTest);
  EXPECT_FALSE(probe.cull);
  EXPECT_EQ(probe.blendSrc, GL_SRC_ALPHA);
  EXPECT_EQ(probe.blendDst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(probe.depthFunc, GL_LESS);
  EXPECT_EQ(probe.matrixMode, GL_MODELVIEW);
  mat4 clip = mainObject->persMat * mainObject->viewMat;
  for (int i = 0; i < 16; i++) {
    EXPECT_FLOAT_EQ(probe.proj[i], (&clip[0].x)[i]);
    EXPECT_EQ(probe.modelview[i], i % 5 == 0 ? 1.0f : 0.0f);
  }
  ASSERT_NE(probe.program, 0u);  // the lighting program
  GLint loc = glGetUniformLocationARB(probe.program, "clipFmWorld");
  ASSERT_GE(loc, 0);
  float uploaded[16];
  glGetUniformfvARB(probe.program, loc, uploaded);
  for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(uploaded[i], (&clip[0].x)[i]);
  EXPECT_EQ(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(Program, NoShadowsLightsGroundAndObjectTops) {
  SnapshotOptions o;
  o.technique = 0;  // "None"
  SnapshotImage img = shot(o);
  ASSERT_GT(img.height, 0);
  // Both lights overhead on a floor facing up: 0.1 + 0.4 + 0.4 of the grey 0.6. In the
  // corners of the view the ground lies beyond x = -3 or y = -1.9, where no object can
  // reach from its start in [0, 1.2) x [0, 1.2) at any height.
  for (int x : {2, img.width - 3})
    for (int y : {2, img.height - 3})
      for (int c = 0; c < 3; c++) {
        EXPECT_GE(byte(img, x, y, c), 137) << x << "," << y;
        EXPECT_LE(byte(img, x, y, c), 138) << x << "," << y;
      }
  // The highest point of every object that nothing hides from the eye faces both
  // lights: 0.9 of its colour. An object hides the point when the eye's ray to it
  // passes through the object's sphere (with a margin for the pixel) before the point.
  const Vector3d eye(0.5, 0.5, 3.7);
  const std::vector<drawObject>& objs = mainObject->objects;
  int checked = 0;
  for (size_t i = 0; i < objs.size(); i++) {
    Vector3d top = objs[i].center + Vector3d(0, 0, objs[i].radius);
    Vector3d ray = (top - eye).dir();
    double reach = (top - eye).mag();
    bool hidden = false;
    for (size_t j = 0; j < objs.size(); j++) {
      if (j == i) continue;
      Vector3d toJ = objs[j].center - eye;
      double along = toJ.dot(ray);
      double miss = (toJ - ray * along).mag();
      if (along - objs[j].radius < reach && miss < objs[j].radius * 1.1 + 0.01) hidden = true;
    }
    if (hidden) continue;
    checked++;
    int px, py;
    scenetest::DefaultCamera{img.width, img.height}.pixel(top, px, py);
    for (int c = 0; c < 3; c++) {
      double expected = 0.9 * float(objs[i].color[c]) * 255;
      EXPECT_NEAR(byte(img, px, py, c), expected, 1.5)
          << "object " << i << ", channel " << c << " at " << px << "," << py;
    }
  }
  EXPECT_GE(checked, 10);
}

// Light 1 low over +x throws its shadows out of view, light 2 leans the other way: each
// technique must still shadow from light 2 alone, where light 2 says, and leave the
// ground that neither light's shadows come near as lit as the lighting says.
TEST(Program, EveryTechniqueShadowsFromLightTwoWhileLightOneIsLow) {
  const vec3 L1 = vec3(1, 0, 0.08f).dir(), L2 = vec3(-0.4f, 0.3f, 0.85f).dir();
  const double lit = 0.6 * (0.1 + 0.4 * L1.z + 0.4 * L2.z);
  for (int technique = 0; technique < techniqueCount; technique++) {
    SCOPED_TRACE(shadow_mode_names[technique]);
    SnapshotOptions o;
    o.technique = technique;
    o.setLight1 = o.setLight2 = true;
    o.light1 = L1;
    o.light2 = L2;
    SnapshotImage img = shot(o);
    scenetest::DefaultCamera cam{img.width, img.height};
    std::vector<scenetest::Ball> balls;
    for (const drawObject& ob : mainObject->objects) balls.push_back({ob.center, ob.radius});
    // How near the ray from g towards a light passes each object, in object radii; the
    // smallest, and which object it is. 1.4 radii clears even a decal's fading rim.
    auto nearest = [&](const Vector3d& g, const vec3& L, size_t& which) {
      double best = 1e9;
      for (size_t j = 0; j < balls.size(); j++) {
        double d = scenetest::distToSegment(balls[j].c, g, g + Vector3d(L.x, L.y, L.z) * 40.0) / balls[j].r;
        if (d < best) best = d, which = j;
      }
      return best;
    };
    int litChecked = 0, shadowChecked = 0, wrong = 0;
    std::string first;
    for (double x = -3.0; x <= 4.0; x += 0.03)
      for (double y = -1.8; y <= 2.8; y += 0.03) {
        const Vector3d g(x, y, 0);
        int px, py;
        if (!cam.pixelInside(g, px, py)) continue;
        bool hidden = false;
        for (const scenetest::Ball& b : balls) hidden |= scenetest::distToSegment(b.c, cam.eye(), g) < b.r * 1.1 + 0.03;
        if (hidden) continue;
        size_t j1 = 0, j2 = 0;
        const double n1 = nearest(g, L1, j1), n2 = nearest(g, L2, j2);
        if (n1 < 1.4 + 0.2 / balls[j1].r) continue;  // light 1 stays clear everywhere checked
        double want;
        bool darker = false;
        if (n2 > 1.4 + 0.2 / balls[j2].r) {
          want = lit;
          litChecked++;
        } else if (n2 < 0.5 && technique != techniqueIndex("None")) {
          // Light 2's shadow core, of one object only: the shadow maps see it only inside
          // their square, of objects under their slab.
          double second = 1e9;
          for (size_t k = 0; k < balls.size(); k++)
            if (k != j2)
              second = std::min(
                  second, scenetest::distToSegment(balls[k].c, g, g + Vector3d(L2.x, L2.y, L2.z) * 40.0) / balls[k].r);
          const bool mapped = std::fabs(x) < 1.4 && std::fabs(y) < 1.4 && balls[j2].c.z + balls[j2].r < 3;
          if (second < 1.6 || (techniqueTable[technique].readsResolution && !mapped)) continue;
          darker = true;
          want = lit;
          shadowChecked++;
        } else {
          continue;
        }
        for (int c = 0; c < 3; c++) {
          const double got = img.at(px, py, c);
          const bool bad = darker ? got > 0.85 * want : std::fabs(got - want) > 3.0 / 255;
          if (bad && wrong++ == 0)
            first = std::string(darker ? "shadowed" : "lit") + " ground (" + std::to_string(x) + ", " +
                    std::to_string(y) + ") channel " + std::to_string(c) + ": " + std::to_string(got) + " against " +
                    std::to_string(want);
        }
      }
    EXPECT_GT(litChecked, 3000);
    if (technique != techniqueIndex("None")) {
      EXPECT_GT(shadowChecked, techniqueTable[technique].readsResolution ? 8 : 30);
    }
    EXPECT_EQ(wrong, 0) << first;
  }
}

TEST(Program, ScreenQuadHalvesEveryPixelAndKeepsDepth) {
  startProgram();
  glutSetWindow(main_window);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  glClearColor(0.8f, 0.4f, 0.2f, 1.0f);
  glClearDepth(0.25);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  screenQuad(0.5);
  glReadBuffer(GL_BACK);
  for (int x : {vp[0] + 1, vp[0] + vp[2] / 2, vp[0] + vp[2] - 2}) {
    float rgb[3], depth;
    glReadPixels(x, vp[1] + vp[3] / 2, 1, 1, GL_RGB, GL_FLOAT, rgb);
    glReadPixels(x, vp[1] + vp[3] / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(rgb[0], 0.4, 1.5 / 255);
    EXPECT_NEAR(rgb[1], 0.2, 1.5 / 255);
    EXPECT_NEAR(rgb[2], 0.1, 1.5 / 255);
    EXPECT_NEAR(depth, 0.25, 1e-6);
  }
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  float colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_EQ(colour[0], 0);
  EXPECT_EQ(colour[3], 0.5f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ProgramDeathTest, ErrorPendingWhenAFrameBegins) {
  // The child must open its own window, not inherit this process's X connection.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        startProgram();
        glutSetWindow(main_window);
        glEnable(0x1234);  // not a capability: GL_INVALID_ENUM
        main_display();
      },
      testing::KilledBySignal(SIGABRT),
      "(^|\n)FATALITY: OpenGL Error in Entering display routine: invalid enumerant\n");
}

namespace {
// More than any address space holds; volatile, so that the allocation is made.
volatile size_t tooMuch = size_t(1) << 62;
char* volatile allocated = nullptr;
}  // namespace

TEST(ProgramDeathTest, ErrorBeforeTheFirstFrameIsShownEndsWithStatusOne) {
  // Until the first frame is on the screen a GL error or a failed allocation is a
  // failure to start: one line, then exit status 1 rather than an abort.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    void (*fail)();
    const char* line;
  } cases[] = {
      // The first display makes the techniques, whose texture upload checks first.
      {[] { main_display(); }, "FATAL OpenGL Error in after texture build: invalid enumerant"},
      {[] { oglCheck("loading the scene"); }, "FATAL OpenGL Error in loading the scene: invalid enumerant"},
      // An allocation that fails names the stage; start-up has built the panel by now.
      {[] { allocated = new char[tooMuch]; }, "shadowdemo: out of memory while building the scene and the panel"},
  };
  for (const Case& c : cases) {
    auto startAndFail = [&c] {
      static int argc = 1;
      static char name[] = "shadowdemo";
      static char* argv[] = {name, nullptr};
      demo_start(&argc, argv);
      glutSetWindow(main_window);
      glEnable(0x1234);  // not a capability: GL_INVALID_ENUM
      c.fail();
    };
    EXPECT_EXIT(startAndFail(), testing::ExitedWithCode(1), std::string("(^|\n)") + c.line + "\n$");
  }
}
