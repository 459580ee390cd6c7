// The scene: ground, twenty tumbling solids, and their animation.
#include "app/scene/world.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>

#include "app/scene/near_cut.h"
#include "app/settings/settings.h"
#include "ogl/readback.h"
#include "vexl/random_vector.h"

drawWorld* mainObject = nullptr;

drawWorld::drawWorld() {
  groundZ = 0;
  rb = new oglReadback;
  initObjects();
}

void drawWorld::initObjects() {
  objects.erase(objects.begin(), objects.end());
  // A fixed seed: every run, and every rebuild, shows the same scene.
  Random48 r(1);
  for (int i = 0; i < 20; i++) objects.push_back(drawObject(r));
}

void drawWorld::drawScene(objectFaces faces) const {
  drawGround();
  drawObjects(faces);
}

void drawWorld::drawGround() const {
  const float s = 20;
  glColor3f(0.6, 0.6, 0.6);
  glNormal3f(0, 0, 1);
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUAD_STRIP);
  glVertex3f(-s, -s, 0);
  glVertex3f(s + 1, -s, 0);
  glVertex3f(-s, s + 1, 0);
  glVertex3f(s + 1, s + 1, 0);
  glEnd();
}

bool cullHiddenFaces = true;

// The face that a pass may drop for the current shape, or GL_NONE.
static GLenum hiddenFace(objectFaces faces) {
  if (faces == objectFaces::all || !cullHiddenFaces) return GL_NONE;
  switch (model_mode) {
    case 0:
    case 2: return GL_BACK;  // sphere, torus: closed, wound counter-clockwise
    default: return GL_NONE;
  }
}

// How far the current shape reaches from its centre, in units of the object's radius:
// glutSolidSphere(1, ...) has its vertices on the unit sphere, glutSolidTorus(0.2, 0.5)
// reaches 0.5 + 0.2 out.
static double shapeReach() { return model_mode == 2 ? 0.7 : 1.0; }

void drawWorld::drawObjects(objectFaces faces) const { drawObjects(faces, persMat * viewMat); }

void drawWorld::drawObjects(objectFaces faces, const mat4& clipFmWorld) const {
  GLenum hidden = hiddenFace(faces);
  glLoadMatrixf(&modelMat[0].x);
  if (hidden == GL_NONE) {
    for (const drawObject& o : objects) o.draw(*this);
  } else {
    const nearCut cut(clipFmWorld);
    // The model matrix may scale: the ball grows by its longest axis.
    double scale = 0;
    for (int c = 0; c < 3; c++) scale = std::max(scale, Vector3d(modelMat[c].x, modelMat[c].y, modelMat[c].z).mag());
    const double reach = shapeReach() * scale;
    glCullFace(hidden);
    bool culling = false;
    for (const drawObject& o : objects) {
      vec4 c = modelMat * vec4(float(o.center.x), float(o.center.y), float(o.center.z), 1.0f);
      bool cull = !cut.opens(Vector3d(c.x, c.y, c.z), reach * o.radius);
      if (cull != culling) {
        if (cull)
          glEnable(GL_CULL_FACE);
        else
          glDisable(GL_CULL_FACE);
        culling = cull;
      }
      o.draw(*this);
    }
    if (culling) glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  }
  glLoadIdentity();
}

drawObject::drawObject(Random& r) {
  radius = 0.1 * r.nextFloat() + 0.1;
  center = Vector3d(0, 0, radius + 1) + nextCubeVector3d(r);
  velocity = nextDirection(r);
  color = nextCubeVector3d(r);
  orientation = Axes3d();
  angVel = nextCubeVector3d(r);
  double a = 2 * (r.nextFloat() - 0.5);
  double b = 2 * (r.nextFloat() - 0.5);
  orientation.nudge(b, a);
  double c = 2 * (r.nextFloat() - 0.5);
  orientation.rotate(c);
}

void drawObject::draw(const drawWorld&) const {
  glPushMatrix();
  glTranslated(center.x, center.y, center.z);
  // The axes go in as the rows of the upper 3x3 block.
  double m[16] = {0};
  const Vector3d& X = orientation.getX();
  const Vector3d& Y = orientation.getY();
  const Vector3d& Z = orientation.getZ();
  for (int i = 0; i < 3; i++) {
    m[4 * i] = X[i];
    m[4 * i + 1] = Y[i];
    m[4 * i + 2] = Z[i];
    m[4 * i + 3] = 0;
  }
  m[15] = 1;
  glMultMatrixd(m);
  glScalef(radius, radius, radius);
  glDisable(GL_TEXTURE_2D);
  glColor3f(color.x, color.y, color.z);
  switch (model_mode) {
    case 0: drawSphere(); break;
    case 1: drawTeapot(); break;
    case 2: drawTorus(); break;
    case 3: drawPlane(); break;
    default: break;
  }
  glPopMatrix();
}

void drawObject::animate(const drawWorld& w, double dt) {
  orientation.nudge(dt * angVel.x, dt * angVel.y);
  velocity.z -= 9.8 * dt;
  center += dt * velocity;
  if (w.groundZ + radius > center.z && velocity.z < 0) {
    center.z = w.groundZ + radius;
    velocity.z *= -0.93;
    velocity *= 0.98;
    angVel.y = -angVel.y;
    angVel *= 0.4;
  }
}

// The shapes never change, yet freeglut works out every vertex again on each call and
// hands them to the GL as client arrays, which the driver copies again: each shape is
// recorded once, on first use, and replayed from then on. Recording keeps the
// vertices, normals and their order, so the picture is the same. A list belongs to the
// context that recorded it: the scene is only ever drawn in the one window.
template <typename Shape>
static void drawRecorded(GLuint& list, Shape shape) {
  if (list == 0) {
    list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    shape();
    glEndList();
  }
  glCallList(list);
}

void drawSphere() {
  static GLuint list = 0;
  drawRecorded(list, [] { glutSolidSphere(1.0, 10, 5); });
}

void drawTeapot() {
  static GLuint list = 0;
  drawRecorded(list, [] { glutSolidTeapot(1.0); });
}

void drawTorus() {
  static GLuint list = 0;
  drawRecorded(list, [] { glutSolidTorus(0.2, 0.5, 40, 60); });
}

void drawPlane() {
  static GLuint list = 0;
  drawRecorded(list, [] {
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0, 0, 1);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
  });
}

void translate(mat4& m, const vec4& v) {
  for (int i = 0; i < 4; i++) m[3][i] += v[i];
}

bool lightAboveHorizon(const vec3& d) {
  // Written so that a NaN component answers false.
  return d.z > minLightElevation * d.mag();
}

mat4 make_flatten(double to_z, vec3 along_dir) {
  if (!lightAboveHorizon(along_dir)) {
    mat4 collapse;  // zero: every point goes to (0, 0, to_z)
    collapse[3] = vec4(0.0f, 0.0f, float(to_z), 1.0f);
    return collapse;
  }
  vec3 d = along_dir / along_dir.z;  // (a, b, 1)
  mat4 m(1.0);
  m[2] += vec4(-d, 0.0f);
  m[3] += vec4(to_z * d, 0.0f);
  return m;
}

double animationStep(double elapsed, int anim) {
  double del = elapsed;
  if (del > 0.1) del = 0.1;  // a stall moves the objects by at most 0.1 s
  switch (anim) {
    case 0: del = 0; break;
    case 1: break;
    case 2: del = del * 0.01; break;
    default: break;
  }
  return del;
}
