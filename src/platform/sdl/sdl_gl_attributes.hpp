// The GL attributes the game asks SDL for before it makes a window: a 3.3 core, forward-compatible,
// double-buffered context with 8-bit RGBA, depth 24, stencil 8, and `sample_count` samples per pixel
// (1 or less: no multisampling). Tools and tests that need the game's own context use this too.
#pragma once

namespace tessarix {

void set_gl_attributes(int sample_count);

}  // namespace tessarix
