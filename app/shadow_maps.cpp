// Placeholder until shadow maps land: the lit scene, with the technique's labels.
#include "app/shadow_maps.h"

#include "app/main.h"
#include "app/world.h"

shadowMaps::shadowMaps() : shadowMap(nullptr), shadowMap2(nullptr) {}

void shadowMaps::draw(const drawWorld& w) {
  set_shadow_detail_names("Show shadow map", "Show light-source view", "Show shadow-map coordinates");
  w.drawScene();
}

void shadowMaps::makeShadowMap(const drawWorld&, const shadowMapParameters&, oglTexture*&) {}
void shadowMaps::drawWithShadows(const drawWorld&, const shadowMapParameters&, const shadowMapParameters&) {}
