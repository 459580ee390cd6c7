// The control panel: its construction, its controls, and the relabelling of the
// detail check boxes that the techniques call.
#pragma once

#include "app/cost_line.h"

class GLUI;
class GLUI_Checkbox;
class GLUI_Listbox;
class GLUI_Rotation;
class GLUI_Spinner;
class GLUI_StaticText;

extern GLUI* glui;
extern GLUI_Checkbox *check_detail1, *check_detail2, *check_detail3;

// The panel's other controls, kept so that tests and the snapshot tool can look at
// what the user sees. Filled by buildPanel.
struct PanelControls {
  GLUI_Listbox* shadows = nullptr;
  GLUI_Listbox* resolution = nullptr;
  GLUI_Rotation* model = nullptr;
  GLUI_Listbox* type = nullptr;
  GLUI_Listbox* animate = nullptr;
  GLUI_Rotation* view = nullptr;
  GLUI_Spinner* distance = nullptr;
  GLUI_Spinner* zoom = nullptr;
  GLUI_Rotation* light1 = nullptr;
  GLUI_Rotation* light2 = nullptr;
  GLUI_Listbox* compare = nullptr;
  GLUI_Listbox* compareResolution = nullptr;
  GLUI_StaticText* costLines[costRowCount] = {};  // the rows of costs and errors, see app/cost_line.h
  GLUI_Checkbox* showErrors = nullptr;
};
extern PanelControls panel;

// Makes the panel's controls in `glui` (its subwindow, already docked), each bound to
// its setting (app/settings.h), in four columns.
void buildPanel();

void make_list(GLUI* into, const char* title, int* mode_ptr, const char* const* names);
void setname(GLUI_Checkbox* c, const char* n);
void set_shadow_detail_names(const char* n1, const char* n2, const char* n3);
// While set, set_shadow_detail_names leaves the boxes alone: the compared side of the
// split view draws without relabelling the panel.
extern bool detail_names_held;
