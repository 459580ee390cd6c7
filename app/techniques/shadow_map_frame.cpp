// The frame of a light's shadow map, and the picture of its coordinates.
#include "app/techniques/shadow_map_frame.h"

#include "app/scene/world.h"
#include "app/settings/settings.h"
#include "ogl/program.h"

mat4 makeMatrix(vec3 origin, vec3 unit, vec3 axX, vec3 axY, vec3 axZ) {
  mat4 m(1.0);
  vec3 del = unit - origin;
  // Each row is perpendicular to the other two axes, so it measures along its own one;
  // the scale puts `unit` at 1.
  vec3 rowX = axY.cross(axZ).dir();
  rowX = rowX * (1.0f / dot(rowX, del));
  vec3 rowY = axZ.cross(axX).dir();
  rowY = rowY * (1.0f / dot(rowY, del));
  vec3 rowZ = axX.cross(axY).dir();
  rowZ = rowZ * (1.0f / dot(rowZ, del));
  for (int col = 0; col < 3; col++) {
    m[col][0] = rowX[col];
    m[col][1] = rowY[col];
    m[col][2] = rowZ[col];
  }
  m[3] = vec4(-dot(rowX, origin), -dot(rowY, origin), -dot(rowZ, origin), 1.0f);
  return m;
}

shadowMapParameters::shadowMapParameters(const vec3& lightDir, const vec3& span_, double groundZ) {
  span = span_;
  switch (shadowmap_res) {
    case 1: shadow_wid = shadow_ht = 128; break;
    case 2: shadow_wid = shadow_ht = 32; break;
    default: shadow_wid = shadow_ht = 512; break;
  }
  shX = vec3(1.0f, 0.0f, 0.0f);
  shY = vec3(0.0f, 1.0f, 0.0f);
  shZ = lightDir;
  sh1 = vec3(span.x, span.y, float(groundZ));
  if (lightAboveHorizon(lightDir)) {
    shadowZspan = (lightDir / lightDir.z) * span.z;
    sh0 = vec3(-span.x, -span.y, float(groundZ)) + shadowZspan;
    texFmWorld = makeMatrix(sh0, sh1, shX, shY, shZ);
  } else {
    // No light frame exists: keep the ground square as seen from straight above, with a
    // slab of zero height, and put every point at r = 0, where no stored depth blocks it.
    shadowZspan = vec3(0.0f, 0.0f, 0.0f);
    sh0 = vec3(-span.x, -span.y, float(groundZ));
    texFmWorld = makeMatrix(sh0 + vec3(0.0f, 0.0f, span.z), sh1, shX, shY, vec3(0.0f, 0.0f, 1.0f));
    for (int col = 0; col < 4; col++) texFmWorld[col][2] = 0.0f;
  }
}

const char* const coordsVertexSource =
    "/* Vertex program */\n"
    "uniform mat4 clipFmWorld, texFmWorld;\n"
    "varying vec4 shadowCoords;\n"
    "void main(void) { \n"
    "\tvec4 world=gl_ModelViewMatrix*gl_Vertex; /* world coords */ \n"
    "\tgl_Position=clipFmWorld*world; \n"
    "\tshadowCoords=texFmWorld*world; \n"
    "}\n";

const char* const coordsFragmentSource =
    "/* Fragment program */\n"
    "varying vec4 shadowCoords;\n"
    "void main(void) { gl_FragColor=fract(shadowCoords); gl_FragColor.a=1.0;}\n";

void shadowMapParameters::renderCoords(const drawWorld& w) {
  static oglProgramObject* p = nullptr;
  if (!p) p = oglProgramFromStrings(coordsVertexSource, coordsFragmentSource);
  p->begin();
  p->set("clipFmWorld", w.persMat * w.viewMat);
  // The ground's r is exactly 1 only before interpolation, which leaves it a rounding
  // either side; lifting r by a fraction of a colour step keeps fract(r), the blue, at 0
  // there rather than flickering between 0 and 1.
  mat4 shown = texFmWorld;
  shown[3][2] += 1.0f / 4096;
  p->set("texFmWorld", shown);
  w.drawScene();
  p->end();
}
