// The panel's settings and the entries of its lists.
#include "app/settings/settings.h"

#include <array>
#include <cstddef>
#include <utility>

#include "app/settings/technique_table.h"

int shadow_mode = techniqueIndex("Shadow Volumes");
int shadow_detail1 = 0, shadow_detail2 = 0, shadow_detail3 = 0;
int shadowmap_res = 0;
mat4 gui_modelMat(1.0);
int model_mode = 0;
int model_anim = 0;
mat4 gui_viewMat(1.0);
float cameraDist = 3.0f;
float cameraZoom = 0.5f;
mat4 light1Mat(1.0), light2Mat(1.0);
int win_h = 0;
int view_w = 0, view_h = 0;
int compare_mode = 0;
int compare_res = 0;
float light_size = 0.0f;
int shadow_filter = filterOff;

namespace {

// The technique table's names, then a null; built by the compiler.
template <std::size_t... I>
constexpr std::array<const char*, sizeof...(I) + 1> techniqueNames(std::index_sequence<I...>) {
  return {{techniqueTable[I].name..., nullptr}};
}
// "Compare:": "Off", then every technique in the "Shadows:" order, "Exact (ray cast)",
// then a null.
template <std::size_t... I>
constexpr std::array<const char*, sizeof...(I) + 3> compareNames(std::index_sequence<I...>) {
  return {{"Off", techniqueTable[I].name..., "Exact (ray cast)", nullptr}};
}

constexpr auto kShadowModeNames = techniqueNames(std::make_index_sequence<techniqueCount>());
constexpr auto kCompareModeNames = compareNames(std::make_index_sequence<techniqueCount>());

}  // namespace

const char* const* const shadow_mode_names = kShadowModeNames.data();
const char* shadowmap_res_names[] = {"High", "Med", "Low", nullptr};
const char* model_mode_names[] = {"Sphere", "Teapot", "Torus", "Plane", nullptr};
const char* model_anim_names[] = {"Off", "Fast", "Slow", nullptr};
const char* const* const compare_mode_names = kCompareModeNames.data();
const char* shadow_filter_names[] = {"Off", "PCF", "PCSS", "VSM", nullptr};

bool splitViewChosen() { return compare_mode > 0 && compare_mode <= compareExact; }
