// The scene every technique draws: two lights, the ground, twenty falling solids.
#pragma once

#include <vector>

#include "vexl/mat4.h"
#include "vexl/random.h"
#include "vexl/vec4.h"
#include "vexl/vector3d.h"
#include "vexl/viewpoint.h"

class oglReadback;
class shadowMethod;
class silhoutteConsumer;
class drawWorld;

// One small solid. The shape is global (model_mode), not per object.
class drawObject {
 public:
  double radius;      // scale of the primitive, and the bounce height of the centre
  Vector3d center;    // model coordinates (before drawWorld::modelMat)
  Vector3d velocity;  // world units per second
  Vector3d color;     // red, green, blue in [0, 1)
  Axes3d orientation;
  Vector3d angVel;  // x, y: nudge rates per second; z is carried but never applied

  explicit drawObject(Random& r);

  void draw(const drawWorld& w) const;
  void animate(const drawWorld& w, double dt);
  // Silhouette loop for shadow volumes: 16 points clockwise seen from the light, then
  // the first point again.
  void getSilhouette(const drawWorld& w, const vec3& lightDir, silhoutteConsumer& dest) const;
};

// Which of the objects' faces a pass rasterises. The sphere and the torus are closed:
// along a ray from the eye (or, for an orthographic view, from the near plane) that
// starts outside the solid, the first of its faces met is a front face, and its back
// faces lie behind it. That holds for an object unless the pass's near plane cuts it
// or it holds the eye: then the ray starts inside, and a back face is the nearest
// surface, the object's inside that the picture shows. So a pass that keeps only the
// nearest surface drops the back faces of every closed object whose bounding ball
// neither meets its near plane nor holds its eye (see nearCut), and keeps all faces of
// the others. The teapot is open: its inside shows at the lid's rim and the spout's
// mouth, to the camera and to a light alike, so it keeps all its faces; so does the
// plane, seen from both sides.
enum class objectFaces {
  all,      // every face: passes that count layers (the flattened shadows)
  seen,     // passes seen from the camera: no back faces of the closed shapes, uncut
  nearest,  // depth passes, where only the nearest surface counts
};

// False draws every face in every pass, for comparing pictures with culling off.
extern bool cullHiddenFaces;

class drawWorld {
 public:
  vec3 lightDir;      // towards light 1, unit length; set every frame
  mat4 lightFlatten;  // flattens world points along lightDir onto z = groundZ + 0.002
  vec3 lightDir2;
  mat4 lightFlatten2;
  // The two lights by index, 0 for light 1 and 1 for light 2, for a step made once per
  // light: lightDir and lightFlatten, or lightDir2 and lightFlatten2.
  static constexpr int lightCount = 2;
  const vec3& lightDirOf(int light) const { return light == 0 ? lightDir : lightDir2; }
  const mat4& lightFlattenOf(int light) const { return light == 0 ? lightFlatten : lightFlatten2; }
  double groundZ;
  mat4 modelMat;    // model -> world
  mat4 viewMat;     // world -> eye
  mat4 persMat;     // eye -> clip
  oglReadback* rb;  // owned, never released
  std::vector<drawObject> objects;

  drawWorld();

  void initObjects();
  // Ground, then objects. Face culling is off again on return.
  void drawScene(objectFaces faces = objectFaces::seen) const;
  void drawGround() const;  // in the current model-view transform
  // Loads modelMat, leaves the identity loaded and face culling off. The first form
  // draws through the camera (persMat * viewMat); the second through a pass's own
  // projection, whose near plane and eye decide which objects keep all their faces.
  void drawObjects(objectFaces faces = objectFaces::all) const;
  void drawObjects(objectFaces faces, const mat4& clipFmWorld) const;
  // The per-frame pass. With `compared`, the split view: `shadow` in the left half of
  // the 3-D area, `compared` in the right half, one animation step for both. Defined
  // with the frame pass, above the techniques (app/frame/frame.cpp).
  void draw(shadowMethod& shadow, shadowMethod* compared = nullptr);
};

// The one scene, made at start-up.
extern drawWorld* mainObject;

void drawSphere();
void drawTeapot();
void drawTorus();
void drawPlane();

// Frame-pass helpers.
void translate(mat4& m, const vec4& v);
// Slides points along along_dir onto the plane z = to_z. For a light at or below the
// horizon (see lightAboveHorizon) no such slide exists: the matrix then collapses every
// point onto one point of the plane, so flattened geometry covers no pixel.
mat4 make_flatten(double to_z, vec3 along_dir);
// True when a light along d (unit length) stands high enough above the ground to cast
// a flattened shadow: d.z > minLightElevation. Shadows from a lower light would be
// hundreds of units long, and the ground itself hides a light below the horizon.
bool lightAboveHorizon(const vec3& d);
const float minLightElevation = 0.01f;

// The frame pass's animation step from the time since the last step: capped at 0.1 s,
// then scaled by the "Animate:" setting (0 "Off": 0, 1 "Fast": 1, 2 "Slow": 0.01,
// anything else: 1).
double animationStep(double elapsed, int anim);
