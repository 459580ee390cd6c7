/*
 * Finds the help text for a detail check box from the label it shows, by searching a fixed table
 * from top to bottom.
 */
#include "app/window/panel_help.h"

#include <cstring>

namespace {

struct Detail {
  const char* label;
  const char* tip;
};

// Labels are compared byte for byte, case included, so rewording one where a technique sets it,
// without the same change here, leaves that box with an empty tip.
const Detail kDetails[] = {
    {"Show shadow centerline", "Draws a yellow line from each object's centre to the centre of its disc."},
    {"Enable depth writes",
     "The flattened shadows write depth, so later layers at the same depth no longer darken a pixel again."},
    {"Show double-shadow locations",
     "Darkens every pixel not covered exactly twice, so those covered twice (an object's near and far side) stand out."},
    {"Show stencil buffer", "Marks the stencil buffer but darkens nothing: the scene without its shadows."},
    {"Show shadow volumes", "Draws the extruded volumes in translucent yellow, and no darkening."},
    {"Use Carmack depth-flip",
     "Counts the faces behind each pixel instead of in front: right even with the camera inside a shadow."},
    {"Skip back faces", "Leaves out the volumes' back faces, to show what they add to the count."},
    {"Show shadow map", "Draws light 1's depth map into the scene as a striped surface where it recorded depth."},
    {"Show light-source view",
     "Shows light 1's depth render (the objects in purple) in the top-left corner, not the scene."},
    {"Show shadow-map coordinates", "Colours the scene by light 1's map coordinates, with no map made."},
};

}  // namespace

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed; `label` must not be null, since strcmp reads it.
const char* detailTooltip(const char* label) {
  for (const Detail& d : kDetails)
    if (std::strcmp(d.label, label) == 0) return d.tip;
  return "";
}
