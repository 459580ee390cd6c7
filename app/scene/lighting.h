// The frame pass's per-pixel lighting program (two directional lights), and the state
// every technique's draw starts from.
#pragma once

class drawWorld;

// The GLSL of the lighting program, for code that must draw exactly the same work.
extern const char* const simpleVertexSource;
extern const char* const simpleFragmentSource;

// The state a technique's draw starts from, after this frame's matrices are set: the GL
// camera and model-view matrices loaded, colour and depth cleared, the lighting program
// in use with its uniforms set.
void beginTechnique(const drawWorld& w);
// beginTechnique without the clear: the matrices and the lighting program alone.
void techniqueMatricesAndLighting(const drawWorld& w);
