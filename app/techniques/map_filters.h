// The map techniques' filters ("Filter:"): percentage-closer filtering over a fixed
// kernel, and percentage-closer soft shadows, whose kernel follows the distance between
// the blockers found and the receiver. Both widen the shadow by the light's size.
#pragma once

class oglProgramObject;

// The distance between object and ground that "PCF"'s fixed kernel is made for, in
// world units: its penumbra is the one a blocker this far above the receiver casts.
const float pcfTypicalHeight = 0.5f;

// Whether the filter chosen draws through filteredShadowProgram: "PCF" and "PCSS".
bool mapFilterDrawn(int filter);

// The lighting program reading both maps through the filter (made on first use), with
// its uniforms set for the frame: the light size and the height of the maps' slab in
// world units; `vertexSource` is the plain program's vertex stage. Depth maps on
// units 0 and 1, as the plain program has them; the same textures on units 2 and 3,
// read as depths (sampler objects without comparison), for the blocker search.
oglProgramObject* filteredShadowProgram(int filter, const char* vertexSource, float slabHeight);

// Binds the raw-depth samplers on units 2 and 3 for the two textures, and takes them
// off again; unit 0 is active on return.
void bindBlockerSamplers(unsigned map1, unsigned map2);
void unbindBlockerSamplers();

// The PCSS penumbra radius in map units (s, t), across the light: a blocker at map
// depth rBlocker over a receiver at rReceiver (r is 0 at the slab's top, 1 on the
// ground, 3 world units apart), a light of angular diameter sizeDeg, its direction's
// height lightZ.
float pcssRadius(float rReceiver, float rBlocker, float sizeDeg, float lightZ);
