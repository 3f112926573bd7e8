// The game's sounds, made by the program at start-up instead of loaded from files: every clip the scene
// data names (music, engine, hits, explosion) and the game's other effects (boost, lane-change whoosh,
// barrier hit, coin, gem, UI click). Pure C++, no SDL. The same samples come out on every run: each clip
// has its own seeded noise and nothing reads a clock.
#pragma once

#include <coroutine>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

    // A clip made a step at a time, so that a page without threads can make it between frames: each
    // step() does a part (a song: a note or a pass over the mix; a short clip: all of it) and says
    // whether the clip is there. The steps together do exactly what make() does.
    class Steps {
    public:
        struct promise_type {
            Steps get_return_object() { return Steps(std::coroutine_handle<promise_type>::from_promise(*this)); }
            std::suspend_always initial_suspend() noexcept { return {}; }
            std::suspend_always final_suspend() noexcept { return {}; }
            std::suspend_always yield_value(int) noexcept { return {}; }
            void return_void() noexcept {}
            void unhandled_exception() { std::terminate(); }
        };
        Steps() = default;
        Steps(Steps&& o) noexcept : h_(std::exchange(o.h_, {})) {}
        Steps& operator=(Steps&& o) noexcept {
            if (this != &o) {
                if (h_) h_.destroy();
                h_ = std::exchange(o.h_, {});
            }
            return *this;
        }
        ~Steps() {
            if (h_) h_.destroy();
        }
        // False for a name the synthesiser does not know (no steps at all).
        bool known() const { return static_cast<bool>(h_); }
        // Does the next part; true once the clip is in the `out` it was asked for with.
        bool step() {
            if (!h_) return true;
            if (!h_.done()) h_.resume();
            return h_.done();
        }

    private:
        explicit Steps(std::coroutine_handle<promise_type> h) : h_(h) {}
        std::coroutine_handle<promise_type> h_;
    };

    // Every clip name the synthesiser knows, in a fixed order.
    static std::span<const std::string_view> clip_names();
    // Synthesises one clip; false (and `out` untouched) for a name it does not know.
    static bool make(std::string_view name, SoundClip& out);
    // The steps that make clip `name` into `out` (which must outlive them); none for an unknown name.
    static Steps steps(std::string_view name, SoundClip& out);
    // Every clip, in the order of clip_names().
    static std::vector<SoundClip> make_all();
};

} // namespace plat
