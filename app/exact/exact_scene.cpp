/*
 * Builds the ray-tracing scene by running the ordinary drawing functions with transform feedback
 * on, so Embree gets the very triangles the GL is given. From each shape's triangles and normals
 * it estimates how far every flat triangle lies below the curved surface it stands for. update()
 * must run with a GL context current: it captures the ground and each shape once, then on every
 * call moves one instance per object and recommits the top scene. The depth lookup reads the
 * tables and scales the last update() left, relying on the ground being geometry 0 and object k
 * being instance k + 1.
 */
#include "app/exact/exact_scene.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/exact/exact_gl.h"
#include "app/exact/exact_support.h"
#include "app/scene/world.h"
#include "ogl/fatal.h"

namespace {

void embreeError(void*, RTCError code, const char* message) {
  if (code == RTC_ERROR_OUT_OF_MEMORY) oglCannotMake("exact visibility's scene", "Embree is out of memory");
  // Embree says a thread it could not start with an error of no kind of its own.
  if (message && std::strstr(message, "pthread_create")) oglCannotMake("Embree's threads", message);
  char text[32];
  std::snprintf(text, sizeof text, "Embree error %d", int(code));
  exactFailure(text, message ? message : "");
}

// Hands every vertex through unchanged: what the draw call gave the GL, in the
// coordinates it gave them in. GLSL 1.10, whose varyings GL_EXT_transform_feedback
// captures as OpenGL 3.0 does.
const char* const captureVertexSource =
    "varying vec3 capturedPosition;\n"
    "varying vec3 capturedNormal;\n"
    "void main(void) {\n"
    "\tcapturedPosition = gl_Vertex.xyz / gl_Vertex.w;\n"
    "\tcapturedNormal = gl_Normal;\n"
    "\tgl_Position = gl_Vertex;\n"
    "}\n";

// Built on the first call, so a GL context must be current by then. The order of the names fixes
// the layout the readers rely on: six floats a vertex, position first, then normal.
GLuint captureProgram() {
  static const char* const varyings[] = {"capturedPosition", "capturedNormal"};
  static GLuint program = exactProgram(captureVertexSource, nullptr, varyings, 2);
  return program;
}

}  // namespace

// Runs `draw` once, or again with a larger buffer when the first was too small, so `draw` must
// give the same triangles each time. The program, the buffer binding and the culling switch are
// put back afterwards.
capturedMesh captureTriangles(const std::function<void()>& draw) {
  const transformFeedbackCalls& feedback = transformFeedback();
  const GLuint program = captureProgram();
  GLint oldProgram = 0, oldBuffer = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
  glGetIntegerv(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, &oldBuffer);
  const GLboolean cull = glIsEnabled(GL_CULL_FACE);
  glDisable(GL_CULL_FACE);
  glUseProgram(program);

  GLuint buffer = 0, query = 0;
  glGenBuffers(1, &buffer);
  glGenQueries(1, &query);
  const size_t vertexBytes = 6 * sizeof(float);
  size_t room = 4096;  // triangles
  GLuint generated = 0;
  for (;;) {
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, GLsizeiptr(room * 3 * vertexBytes), nullptr, GL_STREAM_READ);
    feedback.bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    feedback.begin(GL_TRIANGLES);
    draw();
    feedback.end();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    glDisable(GL_RASTERIZER_DISCARD);
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &generated);
    // The query counts triangles generated, including those that found no room, so one retry is
    // enough for a repeatable draw: 5000 triangles overflow the first 4096, and the second pass
    // has room for exactly 5000.
    if (generated <= room) break;
    room = generated;
  }
  std::vector<float> interleaved(size_t(generated) * 3 * 6);
  if (generated)
    glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(interleaved.size() * sizeof(float)),
                       interleaved.data());
  // Unbinding the indexed slot also clears the general binding, so the caller's buffer is bound
  // again only after it.
  feedback.bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
  glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, GLuint(oldBuffer));
  glDeleteBuffers(1, &buffer);
  glDeleteQueries(1, &query);
  glUseProgram(GLuint(oldProgram));
  if (cull) glEnable(GL_CULL_FACE);
  // An error already pending on entry would be reported here too, as if the capture had caused it.
  GLenum error = glGetError();
  if (error != GL_NO_ERROR)
    exactFailure("capturing the shapes' triangles", reinterpret_cast<const char*>(gluErrorString(error)));

  capturedMesh mesh;
  const size_t vertices = size_t(generated) * 3;
  mesh.positions.resize(vertices * 3);
  mesh.normals.resize(vertices * 3);
  // Splits the interleaved floats: for vertex 1, component 2, the position comes from element 8
  // and the normal from element 11.
  for (size_t v = 0; v < vertices; v++)
    for (int c = 0; c < 3; c++) {
      mesh.positions[v * 3 + c] = interleaved[v * 6 + c];
      mesh.normals[v * 3 + c] = interleaved[v * 6 + 3 + c];
    }
  return mesh;
}

// One depth per triangle, in the shape's own units and in capture order. Flat and degenerate
// triangles keep the initial 0.
std::vector<float> depthsBelowSurface(const capturedMesh& mesh) {
  std::vector<float> depths(mesh.triangles(), 0.0f);
  for (size_t t = 0; t < mesh.triangles(); t++) {
    double p[3][3], n[3][3];
    for (int v = 0; v < 3; v++) {
      double len = 0;
      for (int c = 0; c < 3; c++) {
        p[v][c] = mesh.positions[(t * 3 + v) * 3 + c];
        n[v][c] = mesh.normals[(t * 3 + v) * 3 + c];
        len += n[v][c] * n[v][c];
      }
      len = std::sqrt(len);
      if (len > 0)
        for (int c = 0; c < 3; c++) n[v][c] /= len;
    }
    double edge[3], curvature = INFINITY;
    for (int e = 0; e < 3; e++) {
      const int a = e, b = (e + 1) % 3;
      double len2 = 0, cosine = 0;
      for (int c = 0; c < 3; c++) {
        len2 += (p[b][c] - p[a][c]) * (p[b][c] - p[a][c]);
        cosine += n[a][c] * n[b][c];
      }
      edge[e] = std::sqrt(len2);
      const double halfSine = std::sqrt(std::max(0.0, (1 - cosine) / 2));  // sin(angle / 2)
      // An edge is taken as a chord of a circle whose radii are the two normals: chord = 2 R
      // sin(angle / 2), solved for R. The tightest of the three wins, as it bulges furthest from
      // the triangle. Nearly parallel normals are left out, since they would divide by almost
      // zero.
      if (halfSine > 1e-9) curvature = std::min(curvature, edge[e] / (2 * halfSine));
    }
    if (!std::isfinite(curvature)) continue;  // flat
    // The circumradius a b c / (4 area), the area by Heron's formula.
    const double s = (edge[0] + edge[1] + edge[2]) / 2;
    const double area2 = s * (s - edge[0]) * (s - edge[1]) * (s - edge[2]);
    if (!(area2 > 0)) continue;  // degenerate: covers no pixel
    const double r = std::min(edge[0] * edge[1] * edge[2] / (4 * std::sqrt(area2)), curvature);
    // The height of a spherical cap with base radius r on a sphere of radius R, R - sqrt(R² - r²),
    // rearranged so that no two nearly equal numbers are subtracted. With R = 1 and r = 0.6: 0.36
    // / (1 + 0.8) = 0.2.
    depths[t] = float(r * r / (curvature + std::sqrt(std::max(0.0, curvature * curvature - r * r))));
  }
  return depths;
}

// Writes a 3x4 matrix column by column, as Embree's column-major format wants it: out[0..8] are
// the images of the three axes, out[9..11] that of the origin.
void objectTransform(const drawWorld& w, int i, float out[12]) {
  const drawObject& o = w.objects[size_t(i)];
  // Object point q goes to modelMat (center + radius * A q), A's rows the axes.
  const Vector3d* axes[3] = {&o.orientation.getX(), &o.orientation.getY(), &o.orientation.getZ()};
  double local[3][4];  // rows of center + radius * A, as a 3x4
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) local[r][c] = o.radius * (*axes[r])[c];
    local[r][3] = o.center[r];
  }
  const mat4& m = w.modelMat;  // m[column][row]
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++) {
      double v = c == 3 ? m[3][r] : 0.0;
      for (int k = 0; k < 3; k++) v += double(m[k][r]) * local[k][c];
      out[c * 3 + r] = float(v);
    }
}

exactScene::exactScene() {
  device_ = rtcNewDevice(nullptr);
  // A device that cannot be made is one Embree found no memory or threads for.
  if (!device_)
    oglCannotMake("Embree's device", rtcGetDeviceError(nullptr) == RTC_ERROR_OUT_OF_MEMORY
                                         ? "out of memory"
                                         : "rtcNewDevice failed (out of memory or threads?)");
  // Only now is there a device to attach the handler to, which is why a failed creation is checked
  // by hand above. Errors of later calls arrive in embreeError.
  rtcSetDeviceErrorFunction(device_, embreeError, nullptr);
  top_ = rtcNewScene(device_);
  // The top scene is rebuilt at every update(), so it favours a quick build; the shapes, built
  // once, favour quick tracing instead.
  rtcSetSceneFlags(top_, RTC_SCENE_FLAG_DYNAMIC);
  rtcSetSceneBuildQuality(top_, RTC_BUILD_QUALITY_LOW);
}

exactScene::~exactScene() {
  for (RTCGeometry g : instances_) rtcReleaseGeometry(g);
  for (RTCScene s : shapes_)
    if (s) rtcReleaseScene(s);
  rtcReleaseScene(top_);
  rtcReleaseDevice(device_);
}

// The caller owns the returned reference and releases it once the geometry is attached, as the
// scene then holds its own.
static RTCGeometry meshGeometry(RTCDevice device, const capturedMesh& mesh) {
  RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  const size_t n = mesh.triangles();
  float* v = static_cast<float*>(
      rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), n * 3));
  std::copy(mesh.positions.begin(), mesh.positions.end(), v);
  unsigned* index = static_cast<unsigned*>(
      rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), n));
  // Vertices are not shared, so triangle t of the capture is primitive t in Embree, and a hit's
  // primID indexes the depth table directly.
  for (size_t i = 0; i < n * 3; i++) index[i] = unsigned(i);
  rtcCommitGeometry(g);
  return g;
}

RTCScene exactScene::update(const drawWorld& w, int modelMode) {
  if (!groundMade_) {
    // The ground, in world coordinates as drawn with the identity model-view.
    capturedMesh ground = captureTriangles([&w] { w.drawGround(); });
    groundFlat_ = !ground.positions.empty();
    if (groundFlat_) groundZ_ = ground.positions[2];
    // Flat only if every vertex has exactly the first one's z; an empty ground does not count as
    // flat.
    for (size_t v = 2; v < ground.positions.size(); v += 3)
      if (ground.positions[v] != groundZ_) groundFlat_ = false;
    RTCGeometry g = meshGeometry(device_, ground);
    rtcAttachGeometry(top_, g);
    rtcReleaseGeometry(g);
    groundMade_ = true;
  }
  // Any mode outside 0 to 3 becomes -1: the objects are hidden and only the ground is left to hit.
  const int shape = modelMode >= 0 && modelMode < 4 ? modelMode : -1;
  if (shape >= 0 && !shapes_[shape]) {
    void (*const draws[4])() = {drawSphere, drawTeapot, drawTorus, drawPlane};
    capturedMesh mesh = captureTriangles(draws[shape]);
    triangles_[shape] = mesh.triangles();
    depths_[shape] = depthsBelowSurface(mesh);
    for (float d : depths_[shape]) deepest_[shape] = std::max(deepest_[shape], d);
    double reach = 0;
    for (size_t v = 0; v < mesh.positions.size(); v += 3) {
      const double x = mesh.positions[v], y = mesh.positions[v + 1], z = mesh.positions[v + 2];
      reach = std::max(reach, std::sqrt(x * x + y * y + z * z));
    }
    reach_[shape] = float(reach);
    shapes_[shape] = rtcNewScene(device_);
    rtcSetSceneBuildQuality(shapes_[shape], RTC_BUILD_QUALITY_HIGH);
    RTCGeometry g = meshGeometry(device_, mesh);
    rtcAttachGeometry(shapes_[shape], g);
    rtcReleaseGeometry(g);
    rtcCommitScene(shapes_[shape]);
  }
  // Instances are added but never removed. A new one starts disabled and marked as showing
  // nothing, so the loop below sees a change and gives it its shape.
  while (instances_.size() < w.objects.size()) {
    RTCGeometry inst = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryTimeStepCount(inst, 1);
    rtcDisableGeometry(inst);
    if (rtcAttachGeometry(top_, inst) != instances_.size() + 1)  // the ground is 0
      exactFailure("building the scene", "an object's instance is not numbered after it");
    instances_.push_back(inst);
    shown_.push_back(-1);
    scales_.push_back(0.0f);
  }
  shape_ = shape;
  float largestScale = 0;
  balls_.clear();  // its room stays: allocates only as the scene grows
  // Goes over the instances, not the objects: with five instances and three objects, the last two
  // are disabled.
  for (size_t i = 0; i < instances_.size(); i++) {
    RTCGeometry inst = instances_[i];
    const int wanted = i < w.objects.size() ? shape : -1;
    if (wanted != shown_[i]) {
      if (wanted >= 0) {
        rtcSetGeometryInstancedScene(inst, shapes_[wanted]);
        rtcEnableGeometry(inst);
      } else {
        rtcDisableGeometry(inst);
      }
      shown_[i] = wanted;
    }
    if (wanted >= 0) {
      float xfm[12];
      objectTransform(w, int(i), xfm);
      rtcSetGeometryTransform(inst, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, xfm);
      rtcCommitGeometry(inst);
      float scale = 0;
      for (int c = 0; c < 3; c++)
        scale = std::max(scale, std::sqrt(xfm[3 * c] * xfm[3 * c] + xfm[3 * c + 1] * xfm[3 * c + 1] +
                                          xfm[3 * c + 2] * xfm[3 * c + 2]));
      scales_[i] = scale;
      largestScale = std::max(largestScale, scale);
      // The transform takes the shape's origin to its last column and stretches no
      // length by more than its largest singular value, the root of the largest
      // eigenvalue of M^T M, which is at most that matrix's largest row sum (Gershgorin).
      double stretch2 = 0;
      // Entry (r, c) of M^T M is the dot product of columns r and c. For a rotation scaled by 2
      // the row sums are 4, so the stretch is 2 and the bound is exact.
      for (int r = 0; r < 3; r++) {
        double sum = 0;
        for (int c = 0; c < 3; c++)
          sum += std::fabs(double(xfm[3 * r]) * xfm[3 * c] + double(xfm[3 * r + 1]) * xfm[3 * c + 1] +
                           double(xfm[3 * r + 2]) * xfm[3 * c + 2]);
        stretch2 = std::max(stretch2, sum);
      }
      const float ball[4] = {xfm[9], xfm[10], xfm[11], float(double(reach_[wanted]) * std::sqrt(stretch2))};
      balls_.insert(balls_.end(), ball, ball + 4);
    }
  }
  deepestInWorld_ = shape >= 0 ? deepest_[shape] * largestScale : 0.0f;
  // Has to follow every instance change, which rays see only once the scene is committed. The
  // returned scene stays owned by this object.
  rtcCommitScene(top_);
  return top_;
}

// `hit` must come from the scene as last updated. A miss gets the largest depth any shown object
// can have.
float exactScene::depthBelowSurface(const RTCHit& hit) const {
  if (hit.geomID == RTC_INVALID_GEOMETRY_ID) return deepestInWorld_;  // nothing hit
  const unsigned instance = hit.instID[0];
  if (instance == RTC_INVALID_GEOMETRY_ID) return 0.0f;  // the ground, not instanced
  // Instance k + 1 of the top scene shows object k.
  const std::vector<float>& d = depths_[shape_ >= 0 ? shape_ : 0];
  if (instance == 0 || instance > scales_.size() || hit.primID >= d.size()) return deepestInWorld_;
  // The table is in the shape's units, so the object's scale takes it to the world: a depth of
  // 0.01 on instance 3 with scales_[2] = 2 gives 0.02.
  return d[hit.primID] * scales_[instance - 1];
}

// The count is stored when update() first builds the shape, so ask after that.
size_t exactScene::shapeTriangles(int mode) const { return mode >= 0 && mode < 4 ? triangles_[mode] : 0; }
