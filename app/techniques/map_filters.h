// The map techniques' filters ("Filter:"): percentage-closer filtering over a fixed
// kernel, and percentage-closer soft shadows, whose kernel follows the distance between
// the blockers found and the receiver. Both widen the shadow by the light's size.
#pragma once

class oglProgramObject;

// The distance between object and ground that "PCF"'s fixed kernel is made for, in
// world units: its penumbra is the one a blocker this far above the receiver casts.
const float pcfTypicalHeight = 0.5f;

// Whether the filter chosen draws through filteredShadowProgram: "PCF", "PCSS" and,
// where the driver has what it needs, "VSM", with a light size above 0 (at 0 each is
// the plain lookup, which then draws).
bool mapFilterDrawn(int filter);

// What the driver lacks for a filter ("sampler objects", "float textures and
// framebuffer objects"), empty when it has all it needs. Decided from the context's
// version and extensions; needs the GL context.
const char* mapFilterMissing(int filter);

// "VSM"'s light-bleeding reduction: Chebyshev's bound p becomes (p - amount) / (1 -
// amount), clamped to [0, 1], so that a bound under `amount`, the faint light that
// leaks through where two blockers at different heights overlap, reads as shadow.
extern float vsm_bleeding_reduction;  // 0.3; 0 turns the reduction off
const float vsmBleedingReduction = 0.3f;
// The least variance of a blurred texel, in map r units squared: keeps the bound from
// dividing by nothing on a flat receiver.
const float vsmMinVariance = 4e-6f;

// The maps a filter reads besides the depth textures, for light 1's and light 2's
// (made or kept: remade only when a depth map was drawn again, or what they are made
// for changed). "VSM": maps of depth and depth squared, blurred, on units 2 and 3.
// "PCF" and "PCSS": each depth map's bounds, the least and greatest depth over tiles of
// a few texels and their neighbours, on units 4 and 5, which let most points skip their
// taps. With `sameMaps` (both lights point the same way, so both depth maps are drawn
// alike), light 2 reads light 1's. Call before the filtered program is begun; unit 0
// active on return.
void bindFilterMaps(int filter, unsigned depth1, unsigned depth2, int size, float lightZ1, float lightZ2,
                    float slabHeight, bool sameMaps);
// While set (the default), "PCF" and "PCSS" read each map's bounds and skip the taps of
// the points they decide; cleared, every point runs its taps (the same picture).
extern bool map_filter_bounds;
// While set (the default), maps drawn alike share their filter maps, and lookups made
// alike ("PCF" and "PCSS" under lights at one place whose shadows are both drawn or both
// not) are made once for both lights; cleared, each light has its own (the same picture).
extern bool map_filter_shared_maps;

// Counts a depth texture as drawn anew, for the maps made from it.
void noteDepthMapMade(unsigned depth);

// The lighting program reading both maps through the filter (made on first use), with
// its uniforms set for the frame: the light size and the height of the maps' slab in
// world units; `vertexSource` is the plain program's vertex stage. Depth maps on
// units 0 and 1, as the plain program has them; the same textures on units 2 and 3,
// read as depths (sampler objects without comparison), for the blocker search; their
// bounds on units 4 and 5. With `oneLookup` (the two lights' lookups are alike: the
// same direction and the same map coordinates), light 2 takes light 1's answer. Call
// after bindFilterMaps.
oglProgramObject* filteredShadowProgram(int filter, const char* vertexSource, float slabHeight, bool oneLookup);

// Binds the raw-depth samplers on units 2 and 3 for the two textures ("PCSS"), and
// takes them (or the variance maps, and the bounds) off again; unit 0 is active on return.
void bindBlockerSamplers(unsigned map1, unsigned map2);
void unbindBlockerSamplers();

// The PCSS penumbra radius in map units (s, t), across the light: a blocker at map
// depth rBlocker over a receiver at rReceiver (r is 0 at the slab's top, 1 on the
// ground, 3 world units apart), a light of angular diameter sizeDeg, its direction's
// height lightZ.
float pcssRadius(float rReceiver, float rBlocker, float sizeDeg, float lightZ);
