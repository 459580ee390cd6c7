// The control panel's construction, and the relabelling of its detail check boxes.
#include "app/panel.h"

#include <cstring>
#include <string>

#include "app/cost_line.h"
#include "app/error_view.h"
#include "app/exact/exact_shading.h"
#include "app/exact/exact_support.h"
#include "app/panel_help.h"
#include "app/settings.h"
#include "app/techniques/technique_table.h"
#include "glui/glui.h"

GLUI* glui = nullptr;
GLUI_Checkbox *check_detail1 = nullptr, *check_detail2 = nullptr, *check_detail3 = nullptr;
PanelControls panel;
bool detail_names_held = false;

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

void set_shadow_detail_names(const char* n1, const char* n2, const char* n3) {
  if (detail_names_held) return;
  setname(check_detail1, n1);
  setname(check_detail2, n2);
  setname(check_detail3, n3);
}

void buildPanel() {
  panel.shadows = addList(glui, "Shadows:", &shadow_mode, shadow_mode_names);
  for (int i = 0; i < techniqueCount; i++) panel.shadows->set_item_tooltip(i, techniqueTable[i].tooltip);
  check_detail1 = new GLUI_Checkbox(glui, "Detail 1:", &shadow_detail1, -1, GLUI_CB());
  check_detail2 = new GLUI_Checkbox(glui, "Detail 2:", &shadow_detail2, -1, GLUI_CB());
  check_detail3 = new GLUI_Checkbox(glui, "Detail 3:", &shadow_detail3, -1, GLUI_CB());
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
  new GLUI_Column(glui, 0);

  panel.light1 = new GLUI_Rotation(glui, "Light1:", &light1Mat[0].x, -1, GLUI_CB());
  panel.light2 = new GLUI_Rotation(glui, "Light2:", &light2Mat[0].x, -1, GLUI_CB());
  addCostLines(glui, panel.costLines);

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
