// Game time: scaled delta and time since start as 32-bit floats, the unscaled clock, the fixed physics step.
#pragma once

namespace eng {

struct Time {
    float delta_time = 0;      // scaled seconds of this frame
    float time = 0;            // scaled seconds since start, accumulated frame by frame as a float
    float unscaled_delta = 0;  // seconds of this frame before scaling
    double unscaled_time = 0;  // seconds since start before scaling; virtual (a fixed step a frame) when headless
    float time_scale = 1;
    float fixed_delta_time = 0.02f;
    float fixed_accumulator = 0;
    int frame_count = 0;
    int target_frame_rate = -1; // -1: the platform's default rate
    bool quit_requested = false;
    int max_steps_per_frame = 8; // keeps a long hitch from turning into a burst of physics steps
};

} // namespace eng
