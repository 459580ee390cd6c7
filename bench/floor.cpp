// The floor's two frames: see floor.h.
#include "bench/floor.h"

#include <GL/glew.h>

#include "app/techniques/shadow_maps.h"
#include "app/scene/lighting.h"
#include "app/scene/world.h"
#include "ogl/program.h"

floorFrames::floorFrames(const drawWorld& w) {
  // Each object's model-view matrix as drawObject::draw builds it, read back once.
  glMatrixMode(GL_MODELVIEW);
  // The matrix is borrowed for the arithmetic, and the pop below gives the caller's back.
  glPushMatrix();
  for (const drawObject& o : w.objects) {
    placed p;
    glLoadMatrixf(&w.modelMat[0].x);
    glTranslated(o.center.x, o.center.y, o.center.z);
    // Column-major, so the three axes become the rows of the rotation: an X axis of (0, 1, 0) puts
    // its 1 in m[4], row 0 of column 1. A vertex is scaled first, then rotated, then moved to the
    // centre.
    double m[16] = {0};
    for (int i = 0; i < 3; i++) {
      m[4 * i] = o.orientation.getX()[i];
      m[4 * i + 1] = o.orientation.getY()[i];
      m[4 * i + 2] = o.orientation.getZ()[i];
    }
    m[15] = 1;
    glMultMatrixd(m);
    glScalef(o.radius, o.radius, o.radius);
    glGetFloatv(GL_MODELVIEW_MATRIX, p.modelView);
    p.color = vec3(o.color.x, o.color.y, o.color.z);
    objects.push_back(p);
  }
  glPopMatrix();

  clipFmWorld = w.persMat * w.viewMat;
  lightDir = w.lightDir;
  lightDir2 = w.lightDir2;
  const vec3 span(1.5f, 1.5f, 3.0f);
  // Takes texture coordinates 0..1 to clip coordinates -1..1, so 0.25 becomes -0.5. Building each
  // depth pass from the lookup's own matrix makes a point land on the texel that is later read for
  // it.
  mat4 clipFmTex(2.0);
  clipFmTex[3] = vec4(-1.0f, -1.0f, -1.0f, 1.0f);
  for (int i = 0; i < 2; i++) {
    shadowMapParameters sp(i == 0 ? lightDir : lightDir2, span, w.groundZ);
    clipFmMap[i] = clipFmTex * sp.texFmWorld;
    texFmWorld[i] = sp.texFmWorld;
    // Applied after clipFmMap is made, so only the lookup shifts. With w at 1, a surface stored at
    // depth 0.500 is compared as 0.498 and passes the less-or-equal test instead of shadowing
    // itself.
    texFmWorld[i][3][2] -= 0.002f;
  }

  lit = oglProgramFromStrings(simpleVertexSource, simpleFragmentSource);
  depth = oglProgramFromStrings(depthVertexSource, depthFragmentSource);
  shadowed = oglProgramFromStrings(shadowVertexSource, shadowFragmentSource);
  glGenTextures(2, maps);
  for (GLuint t : maps) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, maxShadowMapSize, maxShadowMapSize, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_SHORT, nullptr);
    // The default minifying filter expects mipmaps, and with only level 0 given the texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!*mapsUnavailable()) glGenFramebuffers(1, &fbo);
}

// GLEW's entry points are null where the driver lacks them, so the pointers are tested as well as
// the version or extension. Callers test the first character: an empty string means map frames can
// be drawn.
const char* floorFrames::mapsUnavailable() {
  const bool calls = glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D;
  return calls && (GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object) ? "" : "this OpenGL lacks framebuffer objects";
}

// Clears whichever framebuffer is bound, so mapFrame calls it before binding its own. It also
// leaves the model-view matrix current, which drawGround and drawObjects load into.
void floorFrames::beginFrame() {
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glMatrixMode(GL_MODELVIEW);
}

void floorFrames::drawGround() {
  glLoadIdentity();
  glColor3f(0.6f, 0.6f, 0.6f);
  glNormal3f(0, 0, 1);
  glBegin(GL_QUAD_STRIP);
  glVertex3f(-20, -20, 0);
  glVertex3f(21, -20, 0);
  glVertex3f(-20, 21, 0);
  glVertex3f(21, 21, 0);
  glEnd();
}

// Culling is switched off again at the end, so GL_NONE draws both faces and the next drawGround is
// not culled. Any type other than 0, 1 or 2 draws the plane.
void floorFrames::drawObjects(int type, GLenum culled) {
  if (culled != GL_NONE) {
    glCullFace(culled);
    glEnable(GL_CULL_FACE);
  }
  void (*shape)() = type == 0 ? drawSphere : type == 1 ? drawTeapot : type == 2 ? drawTorus : drawPlane;
  for (const placed& p : objects) {
    glLoadMatrixf(p.modelView);
    glColor3f(p.color.x, p.color.y, p.color.z);
    shape();
  }
  glLoadIdentity();
  glDisable(GL_CULL_FACE);
}

// Every pass culls the closed shapes' back faces. The open teapot keeps its faces even
// in the depth passes: from the light its inside shows too, nearer than the far wall.
static GLenum seenCull(int type) { return type == 0 || type == 2 ? GL_BACK : GL_NONE; }
static GLenum depthCull(int type) { return seenCull(type); }

void floorFrames::noneFrame(int type) {
  beginFrame();
  lit->begin();
  lit->set("clipFmWorld", clipFmWorld);
  vec4 l1(lightDir, 1.0f), l2(lightDir2, 1.0f);
  lit->set("lightDir", &l1.x, 1);
  lit->set("lightDir2", &l2.x, 1);
  drawGround();
  drawObjects(type, seenCull(type));
  lit->end();
}

void floorFrames::mapFrame(int type) {
  beginFrame();
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // The framebuffer has depth only; a draw or read buffer naming a missing colour attachment can
  // make it incomplete. Both settings belong to the bound framebuffer, so the window's stay as
  // they were.
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  glViewport(0, 0, maxShadowMapSize, maxShadowMapSize);
  depth->begin();
  for (int i = 1; i >= 0; i--) {
    // One framebuffer serves both lights, so the clear must follow the attachment to empty the
    // right map. The ground is not drawn here: it receives shadows but casts none.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, maps[i], 0);
    glClear(GL_DEPTH_BUFFER_BIT);
    depth->set("clipFmWorld", clipFmMap[i]);
    drawObjects(type, depthCull(type));
  }
  depth->end();
  // The maps must be detached from drawing before they are sampled, and the viewport goes back
  // from map size to the window's area.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

  shadowed->begin();
  shadowed->set("clipFmWorld", clipFmWorld);
  vec4 l1(lightDir, 1.0f), l2(lightDir2, 1.0f);
  shadowed->set("lightDir", &l1.x, 1);
  shadowed->set("lightDir2", &l2.x, 1);
  shadowed->set("texFmWorld", texFmWorld[0]);
  shadowed->set("texFmWorld2", texFmWorld[1]);
  // Samplers take texture unit numbers, not texture names. Unit 0 is bound last, which leaves it
  // the active one.
  shadowed->set("shadowMap", 0);
  shadowed->set("shadowMap2", 1);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, maps[1]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, maps[0]);
  drawGround();
  drawObjects(type, seenCull(type));
  shadowed->end();
}
