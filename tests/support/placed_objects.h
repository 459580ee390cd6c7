// The scene's objects replaced by a few placed by hand, for tests whose geometry has to
// be just so; the program's own objects come back when the holder goes.
#pragma once

#include <initializer_list>
#include <vector>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/scene/world.h"
#include "vexl/vector3d.h"

class PlacedObjects {
 public:
  struct Place {
    Vector3d c;
    double r;
    Vector3d colour;
  };
  // Starts the program first if it is not running yet. The objects stand still.
  explicit PlacedObjects(std::initializer_list<Place> places) {
    if (!mainObject) renderSnapshot(SnapshotOptions());
    saved = mainObject->objects;
    std::vector<drawObject>& objs = mainObject->objects;
    objs.assign(places.size(), saved.front());
    size_t i = 0;
    for (const Place& p : places) {
      objs[i].center = p.c;
      objs[i].radius = p.r;
      objs[i].color = p.colour;
      objs[i].velocity = Vector3d(0, 0, 0);
      i++;
    }
  }
  ~PlacedObjects() { mainObject->objects = saved; }
  PlacedObjects(const PlacedObjects&) = delete;
  PlacedObjects& operator=(const PlacedObjects&) = delete;

 private:
  std::vector<drawObject> saved;
};
