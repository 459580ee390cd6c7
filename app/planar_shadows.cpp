// Placeholder until the planar techniques land: the lit scene, with the techniques' labels.
#include "app/planar_shadows.h"

#include "app/main.h"
#include "app/world.h"

// Makes no GL call itself; decal stays null until something assigns it.
decalShadows::decalShadows() : decal(nullptr) {}

void decalShadows::draw(const drawWorld& w) {
  // Labels go by position, and a slot's meaning varies by technique: the first is the centerline
  // here, double-shadow locations in projectedStencilShadows.
  set_shadow_detail_names("Show shadow centerline", "", "");
  w.drawScene();
}

void decalShadows::shadowObjects(const drawWorld&, const mat4&) {}
void decalShadows::shadowObject(const drawWorld&, const drawObject&, const mat4&) {}

void projectedShadows::draw(const drawWorld& w) {
  set_shadow_detail_names("", "", "Enable depth writes");
  w.drawScene();
}

void projectedShadows::squishAndDraw(const drawWorld&, const mat4&) {}

// Replaces projectedShadows::draw without calling it, so a change to the drawing there does not
// reach this technique.
void projectedStencilShadows::draw(const drawWorld& w) {
  set_shadow_detail_names("Show double-shadow locations", "Show stencil buffer", "Enable depth writes");
  w.drawScene();
}

void projectedStencilShadows::stencilSquish(const drawWorld&, const mat4&) {}
