// The table's factories, in one place that knows every technique's class.
#include "app/settings/technique_table.h"

#include "app/techniques/planar_shadows.h"
#include "app/techniques/shadow_maps.h"
#include "app/techniques/shadow_method.h"
#include "app/techniques/shadow_volumes.h"

namespace {

// Gives each technique class a plain function that allocates a fresh object and returns it as a
// shadowMethod, after checking at compile time that two techniques sharing one draw also share
// their detail labels.
constexpr bool sameLabels(const techniqueEntry& a, const techniqueEntry& b) {
  for (int i = 0; i < 3; ++i)
    if (!technique_table_detail::sameText(a.details[i], b.details[i])) return false;
  return true;
}
static_assert(sameLabels(techniqueNamed("Penumbra Limit Maps"), techniqueNamed("Shadow Maps")),
              "penumbraLimitMaps draws through shadowMaps::draw, which sets the \"Shadow Maps\" labels");

}  // namespace

// The caller owns the result and can delete it through the base pointer, since shadowMethod's
// destructor is virtual.
shadowMethod* makeNoShadows() { return new noShadows; }
shadowMethod* makeDecalShadows() { return new decalShadows; }
shadowMethod* makeProjectedShadows() { return new projectedShadows; }
shadowMethod* makeProjectedStencilShadows() { return new projectedStencilShadows; }
shadowMethod* makeShadowVolumes() { return new shadowVolumes; }
shadowMethod* makeShadowMaps() { return new shadowMaps; }
// penumbraLimitMaps overrides nothing, so this object runs shadowMaps's own draw.
shadowMethod* makePenumbraLimitMaps() { return new penumbraLimitMaps; }
