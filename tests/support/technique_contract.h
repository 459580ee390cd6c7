// The GL state every shadow technique is handed and must hand back (see
// app/techniques/shadow_method.h): blending on with (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), depth
// test on with GL_LESS, depth and colour writes on, stencil test and face culling off.
// Shared by the technique tests and the soak, so they all check the same thing.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace technique_contract_detail {

inline GLint integer(GLenum name) {
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}

inline bool blendOn() { return glIsEnabled(GL_BLEND); }
// glBlendFunc sets the alpha factors too, so a technique that changes only those has
// still changed the function.
inline bool blendFunction() {
  return integer(GL_BLEND_SRC_RGB) == GL_SRC_ALPHA && integer(GL_BLEND_DST_RGB) == GL_ONE_MINUS_SRC_ALPHA &&
         integer(GL_BLEND_SRC_ALPHA) == GL_SRC_ALPHA && integer(GL_BLEND_DST_ALPHA) == GL_ONE_MINUS_SRC_ALPHA;
}
inline bool depthTestOn() { return glIsEnabled(GL_DEPTH_TEST); }
inline bool depthFunction() { return integer(GL_DEPTH_FUNC) == GL_LESS; }
inline bool depthWrites() {
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  return mask == GL_TRUE;
}
inline bool colourWrites() {
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  return mask[0] == GL_TRUE && mask[1] == GL_TRUE && mask[2] == GL_TRUE && mask[3] == GL_TRUE;
}
inline bool stencilTestOff() { return !glIsEnabled(GL_STENCIL_TEST); }
inline bool cullingOff() { return !glIsEnabled(GL_CULL_FACE); }

struct Part {
  const char* broken;  // what a technique did when this part does not hold
  bool (*holds)();
};
inline constexpr Part kParts[] = {
    {"blending left off", blendOn},           {"blend function changed", blendFunction},
    {"depth test left off", depthTestOn},     {"depth function changed", depthFunction},
    {"depth writes left off", depthWrites},   {"colour writes left off", colourWrites},
    {"stencil test left on", stencilTestOff}, {"face culling left on", cullingOff},
};

}  // namespace technique_contract_detail

// Sets the state the frame pass hands a technique. Clearing is left to the callers
// that draw into a fresh frame.
inline void enterTechniqueState() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
}

// "" when the current state is the contract's, else the first part that broke. A plain
// literal, so the soak can call it every frame without allocating.
inline const char* techniqueContractBreak() {
  for (const auto& p : technique_contract_detail::kParts)
    if (!p.holds()) return p.broken;
  return "";
}

// Checks every part of the contract (each failure names its part) and that GL has
// recorded no error.
inline void expectTechniqueContract() {
  for (const auto& p : technique_contract_detail::kParts) EXPECT_TRUE(p.holds()) << p.broken;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
