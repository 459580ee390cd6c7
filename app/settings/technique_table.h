// The techniques of the "Shadows:" list, in its order, and what the rest of the program
// knows of each: its name, its tooltip, the labels its draw gives the detail check
// boxes, whether it reads "Resolution:", and how many times its frame draws the
// objects. The settings, the panel, the display callback, the keys, the tools and the
// benchmark all read this table; an entry's index is the value shadow_mode stores. How
// to make each is the list above the techniques (app/techniques/technique_factories.h).
#pragma once

#include <cstddef>

struct techniqueEntry {
  const char* name;     // in "Shadows:" and "Compare:"
  const char* tooltip;  // over that entry of both lists
  // The labels its draw gives "Detail 1:" to "Detail 3:" as it starts (through
  // set_shadow_detail_names); a box labelled "" is one it does not read. `relabels`
  // false: it calls nothing, and the boxes keep the labels of the technique drawn before.
  bool relabels;
  const char* details[3];
  bool readsResolution;  // draws depth maps of the size "Resolution:" chooses
  // How many times one frame draws every object: the lit scene's pass, and any pass of
  // the objects themselves along each light (the map techniques' with both maps remade).
  int objectPasses;
  // How the error view reads its shadow of a light: graded (true) where the shadow
  // takes away part of the light's term, so that the darkening over the term is the
  // part of the light blocked (the map techniques, whose lookups the driver filters
  // along edges and whose filters soften); shadowed or not (false) where the technique
  // darkens by a rule of its own (a translucent disc, a darkening quad, a blend).
  bool gradedReadout;
};

inline constexpr techniqueEntry techniqueTable[] = {
    {"None",
     "No shadows: the lit scene alone, to compare the others with.",  //
     false,
     {nullptr, nullptr, nullptr},
     false,
     1,
     false},
    {"Decal",
     "A soft dark disc on the ground below each object, along each light. Cheap, but the "
     "same round disc whatever the object's shape.",
     true,
     {"Show shadow centerline", "", ""},
     false,
     1,
     false},
    {"Projected (no stencil)",
     "Each object flattened onto the ground along each light and drawn translucent black. "
     "Where shadows overlap the ground gets darker twice over.",
     true,
     {"", "", "Enable depth writes"},
     false,
     3,
     false},
    {"Projected (stencil)",
     "The flattened objects mark the stencil buffer and one dark quad darkens each marked "
     "pixel once per light: no double darkening, but shadows fall on the ground only.",
     true,
     {"Show double-shadow locations", "Show stencil buffer", "Enable depth writes"},
     false,
     3,
     false},
    {"Shadow Volumes",
     "Each object's silhouette extruded away from the light and counted in the stencil "
     "buffer: sharp shadows on everything. Wrong where the camera is inside a shadow, "
     "unless the depth-flip is on.",
     true,
     {"Show shadow volumes", "Use Carmack depth-flip", "Skip back faces"},
     false,
     1,
     false},
    {"Shadow Maps",
     "Per light a depth map of the objects seen from the light, looked up per pixel: "
     "shadows on everything, with blocky, stair-stepped edges at low resolutions.",
     true,
     {"Show shadow map", "Show light-source view", "Show shadow-map coordinates"},
     true,
     3,
     true},
    // Its draw is the one it inherits from "Shadow Maps", labels included.
    {"Penumbra Limit Maps",
     "Draws as \"Shadow Maps\" does, with depth maps of its own.",  //
     true,
     {"Show shadow map", "Show light-source view", "Show shadow-map coordinates"},
     true,
     3,
     true},
};

inline constexpr int techniqueCount = int(sizeof techniqueTable / sizeof techniqueTable[0]);

namespace technique_table_detail {
constexpr bool sameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
}  // namespace technique_table_detail

// The index of the technique of this name; -1 for a name that is not in the table
// (which fails to compile where the result indexes the table in a constant).
constexpr int techniqueIndex(const char* name) {
  for (int i = 0; i < techniqueCount; ++i)
    if (technique_table_detail::sameText(techniqueTable[i].name, name)) return i;
  return -1;
}

constexpr const techniqueEntry& techniqueNamed(const char* name) { return techniqueTable[techniqueIndex(name)]; }
