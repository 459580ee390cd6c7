// The display and reshape callbacks of the main window, and the GL check they use.
#include "app/window/display.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <vector>

#include "app/window/cost_line.h"
#include "app/exact/exact_shading.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/window/startup_stage.h"
#include "app/exact/exact_visibility.h"
#include "app/techniques/shadow_method.h"
#include "app/techniques/technique_factories.h"
#include "app/settings/technique_table.h"
#include "app/window/view_input.h"
#include "app/scene/world.h"
#include "glui/glui.h"
#include "ogl/util.h"

int main_window = 0;
void (*before_swap_hook)() = nullptr;

// The helper layer's check with this program's own line.
static const char* const kErrorLine = "FATALITY: OpenGL Error in %s: %s\n";

void Check(const char* where) { oglCheckWith(kErrorLine, where); }

void Exit(const char* where, const char* why) { oglExitWith(kErrorLine, where, why); }

// In the table's order: shadow_mode indexes the list directly.
static void makeTechniques(std::vector<shadowMethod*>& list) {
  for (int i = 0; i < techniqueCount; i++) list.push_back(makeTechnique(i));
}

void main_display() {
  static std::vector<shadowMethod*> shadows;
  // The split view's right half draws with objects of its own, so that its textures
  // (a map of another resolution, say) never displace those of the left half.
  static std::vector<shadowMethod*> compared;
  if (startingUp()) startupStage("drawing the first frame");
  if (shadows.empty()) makeTechniques(shadows);
  const bool split = splitViewChosen();
  if (split && compared.empty()) {
    makeTechniques(compared);
    compared.push_back(new exactShading);  // "Compare:" only, after the techniques
  }
  Check("Entering display routine");
  // What reached the panel since the last frame is handled before this frame draws:
  // GLUT draws the panel's window after this one, and a click or a key typed into it
  // would otherwise show a frame late.
  if (glui) glui->handle_pending_input();
  costLineFrame();
  exactVisibilityFrame();
  glClearColor(0.2, 0.3, 0.4, 1.0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  Check("About to draw");
  // The resolution of the compared side means nothing without one, nor for "Exact",
  // which draws no maps.
  if (panel.compareResolution) panel.compareResolution->set_enabled(compare_mode != 0 && compare_mode != compareExact);
  // The filter applies to the map techniques, on either side of the split view.
  if (panel.filter)
    panel.filter->set_enabled(
        techniqueTable[shadow_mode].readsResolution ||
        (split && compare_mode != compareExact && techniqueTable[compare_mode - 1].readsResolution));
  mainObject->draw(*shadows[shadow_mode], split ? compared[compare_mode - 1] : nullptr);
  Check("Done drawing");
  viewInputBeforeSwap();
  if (before_swap_hook) before_swap_hook();
  glutSwapBuffers();
  if (startingUp()) startupDone();
}

void main_reshape(int w, int h) {
  (void)w;  // the 3-D area's width comes from the panel layer below
  win_h = h;
  Check("Before glViewport");
  int tx, ty, tw, th;
  GLUI_Master.get_viewport_area(&tx, &ty, &tw, &th);
  view_h = th;
  view_w = tw;
  glViewport(tx, ty, tw, th);
  Check("After glViewport");
}
