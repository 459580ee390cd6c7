// "Exact (ray cast)", the last entry of "Compare:": the lit scene in which each light's
// term is kept only where exact visibility says that light reaches the point, the
// reference any technique can be put beside. Not a "Shadows:" entry.
#pragma once

#include <vector>

#include "app/techniques/shadow_method.h"

// Over its entry of "Compare:".
inline constexpr const char* exactTooltip =
    "Ray cast: a ray from the point seen at each pixel towards each light, through the very "
    "triangles drawn, keeps that light's term only where nothing blocks it. The exact reference.";

class exactShading : public shadowMethod {
 public:
  // Casts (or keeps) the answer for the pixels it draws, the split view's half while
  // one is drawn, then draws the scene through the lighting program with the answer.
  void draw(const drawWorld& w) override;

 private:
  void upload(const struct exactAnswer& a);
  unsigned texture_ = 0;
  int texW_ = 0, texH_ = 0;
  long uploadedVersion_ = -1;
  const void* uploadedAnswer_ = nullptr;
  std::vector<unsigned char> texels_;  // two per pixel: how much of light 1, light 2 reaches
};
