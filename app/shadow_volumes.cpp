// Placeholder until shadow volumes land: the lit scene, with the technique's labels.
#include "app/shadow_volumes.h"

#include "app/main.h"
#include "app/world.h"

void silhoutteAccum::silhoutte_first(const vec3& p) {
  starts.push_back(static_cast<int>(sil.size()));
  sil.push_back(p);
}

void silhoutteAccum::silhoutte_next(const vec3& p) { sil.push_back(p); }

void shadowVolumes::draw(const drawWorld& w) {
  set_shadow_detail_names("Show shadow volumes", "Use Carmack depth-flip", "Skip back faces");
  w.drawScene();
}

void shadowVolumes::drawShadows(const drawWorld&, const vec3&) {}
void shadowVolumes::drawSilhouettes(const drawWorld&, const vec3&, GLenum, bool) {}
