// The game's sounds, made by the program at start-up instead of loaded from files: every clip the scene
// data names (music, engine, hits, explosion) and the game's other effects (boost, lane-change whoosh,
// barrier hit, coin, gem, UI click). Pure C++, no SDL. The same samples come out on every run: each clip
// has its own seeded noise and nothing reads a clock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// One synthesised sound: interleaved float samples at `sample_rate`.
struct SoundClip {
    std::string name;
    int sample_rate = 48000;
    int channels = 1;           // 1 (effects, engine) or 2 (music)
    std::vector<float> samples; // interleaved, `channels` values a frame
    bool loops = false;         // made to loop: the last frame runs on into the first with no step
    float base_hz = 0;          // engine loops: the firing frequency at playback rate 1; 0 for every other clip

    int frames() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
    float seconds() const { return sample_rate > 0 ? static_cast<float>(frames()) / static_cast<float>(sample_rate) : 0; }
};

class SoundSynth {
public:
    static constexpr int kSampleRate = 48000;

    // Every clip name the synthesiser knows, in a fixed order.
    static std::span<const std::string_view> clip_names();
    // Synthesises one clip; false (and `out` untouched) for a name it does not know.
    static bool make(std::string_view name, SoundClip& out);
    // Every clip, in the order of clip_names().
    static std::vector<SoundClip> make_all();
};

} // namespace plat
