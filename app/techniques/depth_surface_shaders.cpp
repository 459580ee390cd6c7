/*
 * Supplies GLSL text for drawing a depth map as a displaced surface. The context's version string
 * is reduced to a number, and that number picks one of two vertex and fragment pairs. Both pairs
 * take the texel index and strip colour from texture coordinate 0.
 */
#include "app/techniques/depth_surface_shaders.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

// Scaling by 65535 and rounding recovers the whole 16-bit depth step, so zFmDepth is the
// displacement per step: a stored 0.5 gives floor(32768.0) = 32768.
const char* const exactVertexSource =
    "#version 400 compatibility\n"
    "uniform sampler2D depthMap;\n"
    "uniform vec3 zFmDepth;\n"
    "flat out vec4 stripColor;\n"
    "void main(void) {\n"
    "\tfloat d = floor(texelFetch(depthMap, ivec2(gl_MultiTexCoord0.xy), 0).r * 65535.0 + 0.5);\n"
    "\tprecise vec3 p = gl_Vertex.xyz + zFmDepth * d;\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);\n"
    "\tstripColor = vec4(1.0, gl_MultiTexCoord0.z, 0.0, 0.5);\n"
    "}\n";

const char* const exactFragmentSource =
    "#version 400 compatibility\n"
    "flat in vec4 stripColor;\n"
    "void main(void) { gl_FragColor = stripColor; }\n";

// Every point of a strip carries the strip's colour, so the plain varying is that
// colour across each triangle.
const char* const plainVertexSource =
    "uniform sampler2D depthMap;\n"
    "uniform vec3 zFmDepth;\n"
    "uniform vec2 texelSize;\n"
    "varying vec4 stripColor;\n"
    "void main(void) {\n"
    "\tvec2 centre = (gl_MultiTexCoord0.xy + vec2(0.5)) * texelSize;\n"
    "\tfloat d = floor(texture2DLod(depthMap, centre, 0.0).r * 65535.0 + 0.5);\n"
    "\tvec3 p = gl_Vertex.xyz + zFmDepth * d;\n"
    "\tgl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);\n"
    "\tstripColor = vec4(1.0, gl_MultiTexCoord0.z, 0.0, 0.5);\n"
    "}\n";

// Without a #version line this pair compiles as GLSL 1.10, which lacks flat and texelFetch.
const char* const plainFragmentSource =
    "varying vec4 stripColor;\n"
    "void main(void) { gl_FragColor = stripColor; }\n";

}  // namespace

int currentGlslVersion() {
  const char* text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  glGetError();  // a driver older than the query answers with an error: take 1.10
  int major = 0, minor = 0, start = 0, end = 0;
  // %n stores a position without adding to sscanf's result, so 2 means both numbers were read.
  // "4.50" gives start 2, end 4, hence 450.
  if (!text || std::sscanf(text, "%d.%n%d%n", &major, &start, &minor, &end) != 2 || major < 1) return 110;
  // "1.10", "4.50"; a one-digit minor version ("4.5") is tenths all the same.
  return major * 100 + (end - start == 1 ? minor * 10 : minor);
}

depthSurfaceShaders depthSurfaceShadersFor(int glslVersion) {
  // 330 already has texelFetch but not precise, so it gets the plain pair.
  if (glslVersion >= 400) return {exactVertexSource, exactFragmentSource, true};
  return {plainVertexSource, plainFragmentSource, false};
}
