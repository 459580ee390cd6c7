// What the driver offers of the features the program cannot run without, asked once
// at start-up; the exact visibility reads the same answers for its own needs.
#pragma once

#include <string>
#include <vector>

struct GlCapabilities {
  bool glewOk = false;
  int glMajor = 0, glMinor = 0;
  std::vector<std::string> extensions;
  bool shaderEntryPoints = false;  // every entry point of oglMissingEntryPoint was loaded
  int textureUnits = 0;            // GL_MAX_TEXTURE_UNITS
  int vertexTextureUnits = 0;      // GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS ("Show shadow map")
  int stencilBits = 0;             // of the window's framebuffer
};
// Asks the current context (GLEW already initialised when glewOk).
GlCapabilities queryGlCapabilities(bool glewOk);
// The missing features, comma-separated, in a fixed order; empty when all are there.
std::string missingGlRequirements(const GlCapabilities& caps);
