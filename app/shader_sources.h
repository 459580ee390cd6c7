// The GLSL sources of the frame pass's lighting program and of the map techniques'
// depth and shadowing programs, for code that must draw exactly the same work.
#pragma once

extern const char* const simpleVertexSource;  // per-pixel lighting, two lights
extern const char* const simpleFragmentSource;
extern const char* const depthVertexSource;  // a map's depth pass
extern const char* const depthFragmentSource;
extern const char* const shadowVertexSource;  // the scene lit through both maps
extern const char* const shadowFragmentSource;
