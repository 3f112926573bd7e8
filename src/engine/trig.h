// The game's sine and cosine, the same to the last bit on every system. The physics (Box2D turns every
// body's angle into a rotation each step) and the transforms go through sinf/cosf/sincosf; the C
// libraries of the desktop and of the browser round some results differently, and a one-bit difference
// grows, run after run, into another crash. trig.cpp defines those three C functions for the whole
// program (the dynamic linker gives a shared Box2D the program's own), from these.
#pragma once

namespace eng {

// Within one unit in the last place of the exact value (computed in double precision, rounded once),
// from basic IEEE operations only, so every conforming machine gives the same bits.
float det_sin(float x);
float det_cos(float x);

} // namespace eng
