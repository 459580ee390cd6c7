// Whether this GL can run exact visibility ("Exact (ray cast)" and "Show errors"),
// decided once at start-up, and the transform feedback calls it then uses: OpenGL 3.0's
// own, or GL_EXT_transform_feedback's under an older context that lists it (the same
// calls and values under other names, so the same triangles and the same picture).
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

// What exact visibility needs of the driver, as the context reports it.
struct exactGlOffer {
  int glMajor = 0, glMinor = 0;
  std::vector<std::string> extensions;
  bool coreFeedbackCalls = false;  // OpenGL 3.0's transform feedback entry points loaded
  bool extFeedbackCalls = false;   // GL_EXT_transform_feedback's entry points loaded
  bool framebufferCalls = false;   // glGenFramebuffers and the rest loaded
  int drawBuffers = 0;             // GL_MAX_DRAW_BUFFERS
};

// The features missing, comma-separated in a fixed order; empty when exact visibility
// can run. Its shaders are GLSL 1.10, which the program's start-up check already asks.
std::string exactVisibilityMissing(const exactGlOffer& offer);

// Decides from the current context (GLEW initialised); called once by start-up.
void decideExactVisibility();
bool exactVisibilityAvailable();
// "this OpenGL lacks <features>" when exact visibility cannot run, else empty.
const std::string& exactVisibilityUnavailable();

// The transform feedback calls chosen at start-up; only valid when available.
struct transformFeedbackCalls {
  PFNGLBEGINTRANSFORMFEEDBACKPROC begin = nullptr;
  PFNGLENDTRANSFORMFEEDBACKPROC end = nullptr;
  PFNGLBINDBUFFERBASEPROC bindBufferBase = nullptr;
  PFNGLTRANSFORMFEEDBACKVARYINGSPROC varyings = nullptr;
};
const transformFeedbackCalls& transformFeedback();
