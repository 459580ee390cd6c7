// What the driver offers of the features the program cannot run without.
#include "app/driver/gl_capabilities.h"

#include <GL/glew.h>

#include <cstdio>

#include "ogl/program.h"

std::string missingGlRequirements(const GlCapabilities& caps) {
  std::string missing;
  auto lack = [&missing](const char* what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  auto has = [&caps](const char* ext) {
    for (const std::string& e : caps.extensions)
      if (e == ext) return true;
    return false;
  };
  if (!caps.glewOk) {
    lack("GLEW initialisation");
    return missing;  // nothing else can be asked of a GL that GLEW cannot load
  }
  const char* shaderExts[] = {"GL_ARB_shader_objects", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader"};
  for (const char* e : shaderExts)
    if (!has(e)) lack(e);
  if (has("GL_ARB_shader_objects") && !caps.shaderEntryPoints) lack("the GL_ARB_shader_objects entry points");
  // Depth textures and depth comparison are core from OpenGL 1.4 on.
  bool core14 = caps.glMajor > 1 || (caps.glMajor == 1 && caps.glMinor >= 4);
  if (!core14 && !has("GL_ARB_depth_texture")) lack("GL_ARB_depth_texture");
  if (!core14 && !has("GL_ARB_shadow")) lack("GL_ARB_shadow");
  if (caps.textureUnits < 2) lack("two texture units");
  // The "Show shadow map" surface's vertex shader reads the depth map.
  if (caps.vertexTextureUnits < 1) lack("texture lookups in vertex shaders");
  if (caps.stencilBits < 1) lack("a stencil buffer");
  return missing;
}

GlCapabilities queryGlCapabilities(bool glewOk) {
  GlCapabilities caps;
  caps.glewOk = glewOk;
  if (!glewOk) return caps;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version) std::sscanf(version, "%d.%d", &caps.glMajor, &caps.glMinor);
  // The window's context is a compatibility one, where GL_EXTENSIONS still answers
  // as one space-separated string.
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (ext) {
    const char* p = ext;
    while (*p) {
      while (*p == ' ') p++;
      const char* start = p;
      while (*p && *p != ' ') p++;
      if (p > start) caps.extensions.emplace_back(start, p);
    }
  }
  caps.shaderEntryPoints = oglMissingEntryPoint() == nullptr;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &caps.textureUnits);
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB, &caps.vertexTextureUnits);
  glGetIntegerv(GL_STENCIL_BITS, &caps.stencilBits);
  glGetError();  // a driver that refuses one of the queries just counts as lacking it
  return caps;
}
