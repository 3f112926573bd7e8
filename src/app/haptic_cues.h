// The game's vibrations: a short, light pulse when a coin or gem is taken or a car is passed close, a
// strong one at a crash. Watched from the outside once a frame, like the sound cues, and handed to
// whatever the front-end can shake (a gamepad's rumble on the desktop, the Vibration API in the
// browser); nothing when the player switched vibration off in the settings.
#pragma once

#include "values/value_reads.h"

#include <functional>

namespace eng {
class Scene;
}

namespace swerve {

class HapticCues {
public:
    // Tuning: the light pulse's strength (0..1, default 0.35) and length (ms, default 40, 10 to 500),
    // the crash's (default 1 and 350, 50 to 1000).
    float lightStrength = 0.35f;
    int lightMs = 40;
    float crashStrength = 1;
    int crashMs = 350;

    // Where the pulses go: strength 0..1 and milliseconds. Unset: felt nowhere (headless).
    std::function<void(float strength, int ms)> sink;

    // Once a frame, after the frame ran.
    void update(eng::Scene& scene);

    int pulses() const { return pulses_; } // pulses handed to the sink so far

private:
    void pulse(float strength, int ms);
    values::KeptRead coin_read_{"Coin"}, gem_read_{"Gem"};
    int coins_ = -1, gems_ = -1;
    bool crashed_ = false;
    long long near_misses_ = 0; // NearMiss::total when last looked at
    int pulses_ = 0;
};

} // namespace swerve
