// Box2D times every phase of every step for its profile (b2World::GetProfile), which this engine never
// reads: some twenty clock reads a step, more time than the rest of the game spends in a frame on this
// machine. These definitions take the place of the library's own (the dynamic linker prefers the
// program's), so the timer reads no clock and every profile entry is 0. How long a step takes is measured,
// where wanted, by PhysicsWorld::time_box2d.
#include <box2d/b2_timer.h>

#if defined(__linux__) || defined(__APPLE__)
b2Timer::b2Timer() : m_start_sec(0), m_start_usec(0) {}
#else
b2Timer::b2Timer() {} // the browser build: the header gives the timer no fields there
#endif

void b2Timer::Reset() {}

float b2Timer::GetMilliseconds() const { return 0; }
