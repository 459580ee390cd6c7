// The per-frame pass.
#pragma once

class drawWorld;
class shadowMethod;

// One frame of the scene: sets the lights, the camera and the lighting program, draws
// `shadow` (with `compared`, the split view: `shadow` in the left half of the 3-D area,
// `compared` in the right half; with the error view on, its readout first and its tint
// after), then takes one animation step for both.
void drawFrame(drawWorld& w, shadowMethod& shadow, shadowMethod* compared = nullptr);
