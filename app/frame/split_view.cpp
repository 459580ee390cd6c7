#include "app/frame/split_view.h"

#include <GL/glew.h>

#include "app/scene/lighting.h"
#include "app/scene/pass_timer.h"
#include "app/settings/detail_labels.h"
#include "app/settings/settings.h"
#include "app/techniques/shadow_method.h"
#include "app/scene/world.h"

int splitViewLeftWidth(int areaWidth) { return areaWidth / 2; }

namespace {

// The compared side's settings for the length of its draw: detail flags clear, its own
// resolution, the panel's labels left to the "Shadows:" technique.
class comparedSettings {
 public:
  comparedSettings()
      : d1(shadow_detail1), d2(shadow_detail2), d3(shadow_detail3), res(shadowmap_res), held(detail_names_held) {
    shadow_detail1 = shadow_detail2 = shadow_detail3 = 0;
    shadowmap_res = compare_res;
    detail_names_held = true;
  }
  ~comparedSettings() {
    shadow_detail1 = d1;
    shadow_detail2 = d2;
    shadow_detail3 = d3;
    shadowmap_res = res;
    detail_names_held = held;
  }
  comparedSettings(const comparedSettings&) = delete;
  comparedSettings& operator=(const comparedSettings&) = delete;

 private:
  int d1, d2, d3, res;
  bool held;
};

// Scissors the 3-D area `area` to one half (side 0 left, 1 right).
void scissorHalf(const GLint area[4], int leftW, int side) {
  if (side == 0)
    glScissor(area[0], area[1], leftW, area[3]);
  else
    glScissor(area[0] + leftW, area[1], area[2] - leftW, area[3]);
}

// Draws one half's technique, the compared side under its own settings; `timed` opens
// the half's pass in the GPU timer first.
void drawHalf(const drawWorld& w, shadowMethod& technique, int side, bool timed) {
  if (side == 0) {
    if (timed)
      gpuPasses.side(0, passSetting(shadow_mode, shadowmap_res, shadow_detail1, shadow_detail2, shadow_detail3));
    technique.draw(w);
  } else {
    comparedSettings settings;
    if (timed) gpuPasses.side(1, passSetting(compare_mode - 1, compare_res, 0, 0, 0));
    technique.draw(w);
  }
}

}  // namespace

void drawSplitView(const drawWorld& w, shadowMethod& left, shadowMethod& right, bool leftDrawn) {
  GLint area[4];  // the 3-D area: the viewport that the reshape callback set
  glGetIntegerv(GL_VIEWPORT, area);
  const int leftW = splitViewLeftWidth(area[2]);
  glEnable(GL_SCISSOR_TEST);

  // Left half: the frame as the frame pass prepared it.
  if (!leftDrawn) {
    scissorHalf(area, leftW, 0);
    drawHalf(w, left, 0, true);
  }

  // Right half: the display callback's clears and the frame pass's state again, since
  // the left technique was free to change them (program, stencil, matrices).
  scissorHalf(area, leftW, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  beginTechnique(w);
  drawHalf(w, right, 1, true);
  glUseProgramObjectARB(0);

  // Divider: two columns of light grey, one either side of the cut.
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glScissor(area[0] + leftW - 1, area[1], 2, area[3]);
  glClearColor(0.9f, 0.9f, 0.9f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);

  glDisable(GL_SCISSOR_TEST);
}

void drawSplitHalf(const drawWorld& w, shadowMethod& technique, int side) {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  glEnable(GL_SCISSOR_TEST);
  scissorHalf(area, splitViewLeftWidth(area[2]), side);
  drawHalf(w, technique, side, false);
  glDisable(GL_SCISSOR_TEST);
}
