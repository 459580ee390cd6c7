// The techniques' factories, in one place that knows every technique's class.
#include "app/techniques/technique_factories.h"

#include "app/techniques/planar_shadows.h"
#include "app/techniques/shadow_maps.h"
#include "app/techniques/shadow_method.h"
#include "app/techniques/shadow_volumes.h"
#include "app/settings/technique_table.h"

namespace {

// Turns a technique's index into a new object of its class, through a constant array of names and
// function pointers that has to run parallel to techniqueTable. Compile-time checks hold the two
// together, so a technique added, dropped or moved in one alone stops the build.
constexpr bool sameLabels(const techniqueEntry& a, const techniqueEntry& b) {
  for (int i = 0; i < 3; ++i)
    if (!technique_table_detail::sameText(a.details[i], b.details[i])) return false;
  return true;
}
static_assert(sameLabels(techniqueNamed("Penumbra Limit Maps"), techniqueNamed("Shadow Maps")),
              "penumbraLimitMaps draws through shadowMaps::draw, which sets the \"Shadow Maps\" labels");

// Each instantiation is a plain function, so its address fits factory::make; whoever calls it owns
// the object.
template <class T>
shadowMethod* make() {
  return new T;
}

// One entry for each of the table's, by name, in the table's order.
struct factory {
  const char* name;
  shadowMethod* (*make)();
};
constexpr factory factories[] = {
    {"None", make<noShadows>},
    {"Decal", make<decalShadows>},
    {"Projected (no stencil)", make<projectedShadows>},
    {"Projected (stencil)", make<projectedStencilShadows>},
    {"Shadow Volumes", make<shadowVolumes>},
    {"Shadow Maps", make<shadowMaps>},
    {"Penumbra Limit Maps", make<penumbraLimitMaps>},
};
constexpr int factoryCount = int(sizeof factories / sizeof factories[0]);

constexpr bool followsTheTable() {
  // Comparing the counts first keeps the loop below inside both arrays.
  if (factoryCount != techniqueCount) return false;
  for (int i = 0; i < techniqueCount; ++i)
    if (!technique_table_detail::sameText(factories[i].name, techniqueTable[i].name)) return false;
  return true;
}
static_assert(followsTheTable(), "one factory for each technique of the table, in its order");

}  // namespace

shadowMethod* makeTechnique(int index) {
  // The range test runs before the lookup: with seven entries, 0 to 6 make an object, while -1 and
  // 7 give null.
  return index >= 0 && index < factoryCount ? factories[index].make() : nullptr;
}
