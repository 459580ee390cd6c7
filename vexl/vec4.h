// The single-precision short names used with OpenGL and GLSL.
#ifndef VEXL_VEC4_H
#define VEXL_VEC4_H

#include "vexl/vector3d.h"
#include "vexl/vector4d.h"

namespace vexl {
typedef Vector3dT<float> vec3;
typedef Vector4dT<float> vec4;
}  // namespace vexl

using vexl::vec3;
using vexl::vec4;

inline float dot(const vexl::vec3 &a, const vexl::vec3 &b) { return a.dot(b); }

#endif
