// The panel's settings: plain globals, each bound to one control of the panel, which
// writes them between frames as the user works it. The list boxes' entries are arrays of
// C strings ended by a null pointer; an entry's index is the value stored.
//
// Outside the panel, the program only reads them, with one exception: while the split
// view draws its right half (drawSplitView, app/frame/split_view.cpp), it sets
// shadow_detail1 to shadow_detail3 to 0 and shadowmap_res to compare_res, and puts the
// panel's values back before it returns. The techniques read these globals at the
// moment of use, so that is how the compared side draws with settings of its own
// without a second set of them. Everything runs on the one GLUT thread and no panel
// event is handled inside a frame, so the panel never sees those values.
#pragma once

#include "app/settings/technique_table.h"
#include "vexl/mat4.h"

extern int shadow_mode;  // "Shadows:", an index into shadow_mode_names
extern int shadow_detail1, shadow_detail2, shadow_detail3;
extern int shadowmap_res;
extern mat4 gui_modelMat;
extern int model_mode;
extern int model_anim;
extern mat4 gui_viewMat;
extern float cameraDist;
extern float cameraZoom;
extern mat4 light1Mat, light2Mat;
// Set by the reshape callback: the window's height, and the 3-D area's size.
extern int win_h;
extern int view_w, view_h;

extern const char* const* const shadow_mode_names;
extern const char* shadowmap_res_names[];
extern const char* model_mode_names[];
extern const char* model_anim_names[];

// The split view: "Compare:" 0 ("Off") or 1 + the index of the technique drawn in the
// right half, and the shadow-map resolution that technique draws with there.
extern int compare_mode;
extern int compare_res;
extern const char* const* const compare_mode_names;

// "Light size:": the angular diameter of both lights, in degrees (0 to maxLightSize).
// Each light is then a uniformly bright disc of that size around its direction. At 0
// the lights are the specified directions, and everything draws as without the setting.
extern float light_size;
inline constexpr float maxLightSize = 20.0f;
// "Filter:": how the map techniques read their depth maps, an index into
// shadow_filter_names: "Off" (the plain comparison), "PCF", "PCSS", "VSM".
extern int shadow_filter;
extern const char* shadow_filter_names[];
enum shadowFilterKind { filterOff = 0, filterPcf = 1, filterPcss = 2, filterVsm = 3 };
// The last entry of "Compare:", "Exact (ray cast)", after the techniques: the scene lit
// where exact visibility says each light reaches (app/exact/exact_shading.h).
inline constexpr int compareExact = techniqueCount + 1;
// Whether "Compare:" names one of the techniques or "Exact", which the split view then
// draws.
bool splitViewChosen();
