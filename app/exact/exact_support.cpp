#include "app/exact/exact_support.h"

#include <algorithm>
#include <cstdio>

#include "app/driver/gl_capabilities.h"

namespace {

bool decided = false;
std::string unavailable;
transformFeedbackCalls calls;

}  // namespace

std::string exactVisibilityMissing(const exactGlOffer& offer) {
  const bool core30 = offer.glMajor >= 3;
  auto has = [&offer](const char* name) {
    return std::find(offer.extensions.begin(), offer.extensions.end(), name) != offer.extensions.end();
  };
  std::string missing;
  auto lack = [&missing](const char* what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  // The shapes' triangles are read back from the GL by transform feedback.
  if (!(core30 && offer.coreFeedbackCalls) && !(has("GL_EXT_transform_feedback") && offer.extFeedbackCalls))
    lack("transform feedback (OpenGL 3.0 or GL_EXT_transform_feedback)");
  // The surface pass writes world positions and normals into two float textures of a
  // framebuffer object, unclamped, and the answer goes back as a two-channel texture.
  if (!((core30 || has("GL_ARB_framebuffer_object")) && offer.framebufferCalls))
    lack("framebuffer objects (OpenGL 3.0 or GL_ARB_framebuffer_object)");
  if (!core30 && !(has("GL_ARB_texture_float") && has("GL_ARB_color_buffer_float")))
    lack("float colour buffers (OpenGL 3.0 or GL_ARB_texture_float and GL_ARB_color_buffer_float)");
  if (!core30 && !has("GL_ARB_texture_rg")) lack("two-channel textures (OpenGL 3.0 or GL_ARB_texture_rg)");
  if (offer.drawBuffers < 2) lack("two draw buffers");
  return missing;
}

void decideExactVisibility() {
  decided = true;
  const GlCapabilities caps = queryGlCapabilities(true);
  exactGlOffer offer;
  offer.glMajor = caps.glMajor;
  offer.glMinor = caps.glMinor;
  offer.extensions = caps.extensions;
  offer.coreFeedbackCalls =
      glBeginTransformFeedback && glEndTransformFeedback && glBindBufferBase && glTransformFeedbackVaryings;
  offer.extFeedbackCalls =
      glBeginTransformFeedbackEXT && glEndTransformFeedbackEXT && glBindBufferBaseEXT && glTransformFeedbackVaryingsEXT;
  offer.framebufferCalls = glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
                           glFramebufferRenderbuffer && glCheckFramebufferStatus && glGenRenderbuffers &&
                           glBindRenderbuffer && glRenderbufferStorage && glDrawBuffers;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &offer.drawBuffers);
  glGetError();  // a driver that refuses the query just counts as lacking draw buffers
  const std::string missing = exactVisibilityMissing(offer);
  if (!missing.empty()) {
    unavailable = "this OpenGL lacks " + missing;
    return;
  }
  if (offer.glMajor >= 3 && offer.coreFeedbackCalls) {
    calls.begin = glBeginTransformFeedback;
    calls.end = glEndTransformFeedback;
    calls.bindBufferBase = glBindBufferBase;
    calls.varyings = glTransformFeedbackVaryings;
  } else {
    calls.begin = glBeginTransformFeedbackEXT;
    calls.end = glEndTransformFeedbackEXT;
    calls.bindBufferBase = glBindBufferBaseEXT;
    calls.varyings = glTransformFeedbackVaryingsEXT;
  }
}

// Start-up decides; a program that made its context otherwise decides on first use.
bool exactVisibilityAvailable() {
  if (!decided) decideExactVisibility();
  return unavailable.empty();
}

const std::string& exactVisibilityUnavailable() {
  if (!decided) decideExactVisibility();
  return unavailable;
}

const transformFeedbackCalls& transformFeedback() {
  if (!decided) decideExactVisibility();
  return calls;
}
