// The control panel: its construction, its controls, the detail check boxes labelled
// as the techniques set them (app/settings/detail_labels.h), and its picture.
#pragma once

#include "app/window/cost_line.h"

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
  GLUI_Spinner* lightSize = nullptr;  // "Light size:", below "Zoom:"
  GLUI_Listbox* filter = nullptr;     // "Filter:", below "Show errors"
  GLUI_Rotation* light1 = nullptr;
  GLUI_Rotation* light2 = nullptr;
  GLUI_Listbox* compare = nullptr;
  GLUI_Listbox* compareResolution = nullptr;
  GLUI_StaticText* costLines[costBlockCount] = {};  // the rows of costs, then of errors: app/window/cost_line.h
  GLUI_Checkbox* showErrors = nullptr;
};
extern PanelControls panel;
extern const char* const lightSizeTooltip;
extern const char* const filterTooltips[];

// Makes the panel's controls in `glui` (its subwindow, already docked), each bound to
// its setting (app/settings/settings.h), in four columns.
void buildPanel();

void make_list(GLUI* into, const char* title, int* mode_ptr, const char* const* names);
void setname(GLUI_Checkbox* c, const char* n);

// Copies the panel's picture (it draws in a subwindow with buffers of its own) into a
// picture of the whole window, w x h, 4 bytes a pixel, rows bottom-up, where the panel
// is docked: the bottom rows. Nothing without a panel. The current GLUT window is as
// before afterwards.
void pastePanel(unsigned char* rgba, int w, int h);
