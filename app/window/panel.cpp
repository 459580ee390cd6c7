// The control panel's construction, its detail check boxes' labels, and its picture.
#include "app/window/panel.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/techniques/map_filters.h"
#include "app/window/cost_line.h"
#include "app/frame/error_view.h"
#include "app/exact/exact_shading.h"
#include "app/exact/exact_support.h"
#include "app/window/panel_help.h"
#include "app/settings/detail_labels.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "glui/glui.h"

GLUI* glui = nullptr;
const char* const lightSizeTooltip =
    "The angular diameter of both lights, in degrees: each becomes an evenly bright disc "
    "that size. 0 is a point-like light with sharp shadows.";
const char* const filterTooltips[] = {
    "The plain depth comparison: each point lit or shadowed.",
    "Percentage-closer filtering: 16 comparisons around the point, as wide as the "
    "light's penumbra at a typical height of an object.",
    "Percentage-closer soft shadows: the blockers found first, then comparisons over "
    "the penumbra their distance and the light's size make.",
    "Variance shadow maps: a blurred map of depth and depth squared, read with "
    "Chebyshev's bound.",
};

GLUI_Checkbox *check_detail1 = nullptr, *check_detail2 = nullptr, *check_detail3 = nullptr;
PanelControls panel;

// make_list's work, handing back the box for buildPanel to record in `panel`.
static GLUI_Listbox* addList(GLUI* into, const char* title, int* mode_ptr, const char* const* names) {
  GLUI_Listbox* box = new GLUI_Listbox(into, title, mode_ptr, -1, GLUI_CB());
  for (int i = 0; names[i] != nullptr; i++) box->add_item(i, names[i]);
  box->do_selection(*mode_ptr);
  return box;
}

void make_list(GLUI* into, const char* title, int* mode_ptr, const char* const* names) {
  addList(into, title, mode_ptr, names);
}

void setname(GLUI_Checkbox* c, const char* n) {
  // Called every frame: relabelling only on change keeps the panel from redrawing.
  if (std::strcmp(c->get_name(), n) != 0) {
    c->set_name(n);
    c->set_tooltip(detailTooltip(n));
  }
}

// The labels the technique drawn last set.
static void showDetailNames() {
  setname(check_detail1, shadowDetailName(0));
  setname(check_detail2, shadowDetailName(1));
  setname(check_detail3, shadowDetailName(2));
}

void buildPanel() {
  panel.shadows = addList(glui, "Shadows:", &shadow_mode, shadow_mode_names);
  for (int i = 0; i < techniqueCount; i++) panel.shadows->set_item_tooltip(i, techniqueTable[i].tooltip);
  check_detail1 = new GLUI_Checkbox(glui, "Detail 1:", &shadow_detail1, -1, GLUI_CB());
  check_detail2 = new GLUI_Checkbox(glui, "Detail 2:", &shadow_detail2, -1, GLUI_CB());
  check_detail3 = new GLUI_Checkbox(glui, "Detail 3:", &shadow_detail3, -1, GLUI_CB());
  detail_names_shown = showDetailNames;
  panel.resolution = addList(glui, "Resolution:", &shadowmap_res, shadowmap_res_names);
  // The split view's lists, below the specified controls of the first column.
  panel.compare = addList(glui, "Compare:", &compare_mode, compare_mode_names);
  for (int i = 0; i < techniqueCount; i++) panel.compare->set_item_tooltip(i + 1, techniqueTable[i].tooltip);
  panel.compare->set_item_tooltip(compareExact, exactTooltip);
  panel.compareResolution = addList(glui, "Compare at:", &compare_res, shadowmap_res_names);
  new GLUI_Column(glui, 1);

  // The balls edit the sixteen floats of each matrix in storage order.
  panel.model = new GLUI_Rotation(glui, "Model:", &gui_modelMat[0].x, -1, GLUI_CB());
  panel.type = addList(glui, "Type:", &model_mode, model_mode_names);
  panel.animate = addList(glui, "Animate:", &model_anim, model_anim_names);
  // The error view's box, below the specified controls of the second column.
  panel.showErrors = new GLUI_Checkbox(glui, "Show errors", &show_errors, -1, GLUI_CB());
  new GLUI_Column(glui, 0);

  panel.view = new GLUI_Rotation(glui, "View:", &gui_viewMat[0].x, -1, GLUI_CB());
  panel.distance = new GLUI_Spinner(glui, "Distance:", &cameraDist, -1, GLUI_CB());
  panel.distance->set_float_limits(0.1, 10.0, GLUI_LIMIT_CLAMP);
  panel.zoom = new GLUI_Spinner(glui, "Zoom:", &cameraZoom, -1, GLUI_CB());
  panel.zoom->set_float_limits(0.1, 10.0, GLUI_LIMIT_CLAMP);
  panel.lightSize = new GLUI_Spinner(glui, "Light size:", &light_size, -1, GLUI_CB());
  panel.lightSize->set_float_limits(0.0, maxLightSize, GLUI_LIMIT_CLAMP);
  panel.lightSize->set_label_takes_field_room(true);  // Distance and Zoom stay where they are
  panel.lightSize->set_tooltip(lightSizeTooltip);
  new GLUI_Column(glui, 0);

  panel.light1 = new GLUI_Rotation(glui, "Light1:", &light1Mat[0].x, -1, GLUI_CB());
  panel.light2 = new GLUI_Rotation(glui, "Light2:", &light2Mat[0].x, -1, GLUI_CB());
  addCostLines(glui, panel.costLines, [] {
    // How the map techniques read their maps, above the cost lines, where the panel has
    // room and the rows below never move it; dimmed while neither side draws maps.
    panel.filter = addList(glui, "Filter:", &shadow_filter, shadow_filter_names);
    for (int i = 0; shadow_filter_names[i]; i++) panel.filter->set_item_tooltip(i, filterTooltips[i]);
    // A filter the driver cannot run is greyed, saying what it lacks.
    static std::string lacks[4];
    for (int i = 0; shadow_filter_names[i]; i++)
      if (*mapFilterMissing(i)) {
        lacks[i] = std::string("Not available: the driver lacks ") + mapFilterMissing(i) + ".";
        panel.filter->set_item_enabled(i, false);
        panel.filter->set_item_tooltip(i, lacks[i].c_str());
      }
  });

  // Both views rest on exact visibility: on a driver that cannot run it they are shown
  // disabled, saying why.
  if (!exactVisibilityAvailable()) {
    static std::string why;
    why = "Not available: " + exactVisibilityUnavailable() + ".";
    panel.compare->set_item_enabled(compareExact, false);
    panel.compare->set_item_tooltip(compareExact, why.c_str());
    panel.showErrors->set_disabled_tooltip(why.c_str());
    panel.showErrors->disable();
  }
}

void pastePanel(unsigned char* rgba, int w, int h) {
  if (!glui) return;
  std::vector<unsigned char> pane;
  int pw = 0, ph = 0;
  const int win = glutGetWindow();
  if (glui->read_pixels(pane, pw, ph)) {
    // Docked at the bottom: its rows are the window's first (rows count bottom-up).
    for (int y = 0; y < std::min(ph, h); y++)
      std::memcpy(&rgba[static_cast<size_t>(y) * w * 4], &pane[static_cast<size_t>(y) * pw * 4],
                  static_cast<size_t>(std::min(pw, w)) * 4);
  }
  glutSetWindow(win);
}
