// The software mixer: plays the scene's audio model (every active AudioSource and AudioBlender, the
// listener's pause and master volume) from the synthesised clips. The main thread calls sync() after each
// frame; the audio thread, or the headless runner, calls render(). A limiter on the master bus keeps the
// peak under full scale. Pure C++, no SDL. Steady-state sync and render allocate nothing: every voice
// and table is sized up front.
#pragma once

#include "platform/sound_synth.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace eng {
class AudioBlender;
class AudioSource;
class Object;
class Scene;
} // namespace eng

namespace plat {

class WavWriter;

class AudioMixer {
public:
    static constexpr int kMaxVoices = 48;       // sounds at once; each clip of a blender sequence counts one
    static constexpr int kMaxTails = 24;        // sounds fading out after a stop or a restart
    static constexpr int kMaxSequences = 8;     // blender sequences followed at once
    static constexpr int kMaxSequenceClips = 4; // clips of a sequence that are heard
    static constexpr int kMaxLookahead = 256;   // frames; the limiter's look-ahead at the highest output rate

    // Tuning. Set these before playback starts: the audio thread reads them.
    // Linear gain of the whole mix before the limiter; default 0.8, 0..2.
    float master_gain = 0.8f;
    // Linear level of the music against the effects; default 0.9, 0..1.
    float music_gain = 0.9f;
    // Linear level of engine loops: a drone all run long sits under the music; default 0.3, 0..1.
    float engine_gain = 0.3f;
    // Linear peak the limiter holds the bus under (-1 dBFS); default 0.891, 0.5..0.97.
    float limiter_ceiling = 0.891f;
    // Seconds the limiter sees ahead, so it turns down before a peak; default 0.001, 0.0002..0.004.
    float limiter_lookahead = 0.001f;
    // Seconds the limiter's gain takes to recover by two thirds; default 0.15, 0.01..2.
    float limiter_release = 0.15f;
    // Seconds a change of music part takes to fade across; default 1.2, 0.05..10.
    float music_crossfade = 1.2f;
    // Seconds a stopped or restarted sound fades out; default 0.015, 0.002..0.5.
    float stop_fade = 0.015f;
    // Seconds the music fades out when it stops; default 0.3, 0.002..3.
    float music_stop_fade = 0.3f;
    // How far to the side a sound a lane off the camera's middle is placed: the pan (-1 left .. 1 right)
    // per world unit of its x from the camera's, at most `pan_width`; default 0.4 and 0.6, 0..1.
    float pan_per_unit = 0.4f;
    float pan_width = 0.6f;
    // Normalized position a car's engine sequence shows at top speed; default 0.25, 0.01..1.
    float engine_top_position = 0.25f;
    // Engine firing rate at top speed over standing still; default 3, 1..8.
    float engine_pitch_range = 3;
    // Seconds the engine pitch takes to follow the speed by two thirds; default 0.06, 0..1.
    float engine_glide = 0.06f;
    // Seconds a music position may stray from plain playback before it counts as moved by the game;
    // default 0.05, 0.01..1.
    float move_tolerance = 0.05f;

    // When the clips are synthesised: before the constructor returns, on a worker thread while the game
    // starts (the window: its first frames are silent until the clips are there), or a slice at a time by
    // make_some() between frames (the browser build, which has no threads: InBackground means this there).
    enum class Synthesis { Now, InBackground, InSlices };

    // Synthesises every clip (SoundSynth) and mixes at `output_rate` frames a second.
    explicit AudioMixer(int output_rate = SoundSynth::kSampleRate, Synthesis when = Synthesis::Now);
    AudioMixer(std::vector<SoundClip> clips, int output_rate);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Whether the clips are there; until then sync() follows nothing and render() puts out silence.
    bool ready() const { return ready_.load(std::memory_order_acquire); }
    // Waits for the clips when they are still being made (made in slices: makes the rest first).
    const std::vector<SoundClip>& clips() const;
    // InSlices: makes the clips, one after the other and a step at a time (SoundSynth::Steps: a song's
    // note), until `budget_ms` milliseconds have gone (a step at least); true once every clip is there.
    // True at once for the other ways.
    bool make_some(double budget_ms);
    const SoundClip* clip(std::string_view name) const;
    int output_rate() const;
    // The device may open at another rate than asked for; call before the audio thread starts.
    void set_output_rate(int rate);

    // Main thread, after each frame: reads the scene's audio model and updates the voices.
    void sync(eng::Scene& scene);
    // Main thread: the player's music and effects volumes and how far the music is ducked now (1: not),
    // each 0..1; taken with the next sync. The scene's global volume (the pause's mute) silences the
    // effects; the music is never muted by it, only ducked.
    void set_levels(float music, float effects, float duck);
    // Audio thread (or headless): mixes `frames` stereo frames into `out` (overwritten).
    void render(float* interleaved_stereo, int frames);
    // Headless: renders exactly the frames of `seconds` of play (keeping the fraction left over for the
    // next call, so 1/60 s at 48 kHz is 800 frames every time) and appends them to `out`. Returns the frames.
    int render_frame_seconds(double seconds, WavWriter& out);

    // A sound the last sync started, from the top or over again, and the output frame it starts at
    // (headless, exactly; with a device, as near as the audio thread had got). Sequences are not counted.
    struct Start {
        int clip = -1; // index into clips()
        int64_t frame = 0;
    };
    // Main thread, after sync: fixed room, so reading them allocates nothing.
    const Start* starts() const { return starts_.data(); }
    int start_count() const { return start_count_; }

    // Read-outs for tests and the debug overlay; safe from any thread.
    int sounding_voices() const { return sounding_.load(std::memory_order_relaxed); }
    float peak() const { return peak_.load(std::memory_order_relaxed); } // highest |sample| put out so far
    float limiter_gain() const { return limiter_gain_.load(std::memory_order_relaxed); }
    int64_t frames_rendered() const { return frames_rendered_.load(std::memory_order_relaxed); }

private:
    // What the scene wants of one voice; written by sync, read by render.
    struct Control {
        bool active = false;
        bool loop = false;
        bool paused = false;
        int clip = -1;
        float gain = 0;
        float rate = 1;    // pitch: playback speed over the clip's own
        float release = 0; // seconds to fade out when it stops
        uint32_t serial = 0; // changes when the sound starts over
        bool music = false; // on the music's bus, not the effects'
        float pan = 0;      // -1 left .. 1 right
    };
    // Which scene sound a voice slot belongs to (main thread only).
    struct Slot {
        bool used = false, seen = false;
        uint32_t owner_slot = 0, owner_generation = 0;
        int sub = 0; // -1 for a source, else sequence * kMaxSequenceClips + clip
        int play_count = 0;
        uint32_t serial = 0;
    };
    // A blender sequence being followed (main thread only).
    struct Track {
        bool used = false, seen = false;
        uint32_t owner_slot = 0, owner_generation = 0;
        int sequence = 0;
        float last_time = 0;
        int part = 0;        // music: the clip chosen by where the game last put the position
        float speed = 0;     // engine: 0..1, glides after what the position says
        std::array<float, kMaxSequenceClips> weight{};
    };
    struct Voice {
        bool live = false, done = false;
        bool loop = false;
        int clip = -1;
        double pos = 0; // frames into the clip
        float gain = 0;
        float rate = 1;
        float release = 0;
        int fade_in = 0; // frames of the start-up ramp still to go
        uint32_t serial = 0;
        float left = 1, right = 1; // the pan's gains
    };
    struct Levels {
        float music = 1, effects = 1, duck = 1;
    };
    struct Limiter {
        int look = 48;
        int64_t n = 0;
        float env = 1;
        double sum = 0;
        std::array<float, 2 * kMaxLookahead> delay{};
        std::array<float, kMaxLookahead> window{};       // the window minimum of the last `look` frames
        std::array<float, kMaxLookahead + 1> min_value{}; // monotonic queue of (frame, gain)
        std::array<int64_t, kMaxLookahead + 1> min_frame{};
        int head = 0, size = 0;
    };

    int clip_index(std::string_view name);
    void walk(eng::Object& o, float dt, bool paused);
    void sync_source(eng::AudioSource& s);
    float pan_of(const eng::Object& o) const;
    void sync_blender(eng::AudioBlender& b, float dt, bool paused);
    Slot* acquire_slot(uint32_t owner_slot, uint32_t owner_generation, int sub, Control*& control);
    Track* acquire_track(uint32_t owner_slot, uint32_t owner_generation, int sequence, bool& fresh);
    void to_tail(const Voice& v);
    void mix_voice(Voice& v, float gain_to, float rate_to, float* out, int frames, bool tail);
    void reset_limiter(int rate);
    void limit(float* out, int frames);

    std::vector<SoundClip> clips_;
    std::thread maker_;               // synthesises clips_ in the background, then sets ready_
    std::atomic<bool> ready_{true};
    bool in_slices_ = false; // make_some() makes the clips
    size_t made_ = 0;        // in slices: clips made so far, in the order of SoundSynth::clip_names()
    SoundSynth::Steps making_; // in slices: the steps of the clip being made

    // Main-thread state.
    std::array<Slot, kMaxVoices> slots_{};
    std::array<Track, kMaxSequences> tracks_{};
    std::array<Control, kMaxVoices> staged_{};
    std::vector<std::string> reported_; // names already logged as unknown or over the limit
    std::vector<float> scratch_;        // headless frames before they go to the file
    std::array<Start, kMaxVoices> starts_{};
    int start_count_ = 0;
    double frame_remainder_ = 0;

    // Shared under the lock.
    mutable std::mutex mutex_;
    std::array<Control, kMaxVoices> shared_{};
    bool shared_pause_ = false;
    float shared_volume_ = 1;
    Levels shared_levels_{};
    Levels levels_{}; // main thread, until the next sync
    int rate_;

    // Audio-thread state.
    std::array<Control, kMaxVoices> controls_{};
    std::array<Voice, kMaxVoices> voices_{};
    std::array<Voice, kMaxTails> tails_{};

    Limiter limiter_;
    int limiter_rate_ = 0;

    std::atomic<int> sounding_{0};
    std::atomic<float> peak_{0};
    std::atomic<float> limiter_gain_{1};
    std::atomic<int64_t> frames_rendered_{0};
};

} // namespace plat
