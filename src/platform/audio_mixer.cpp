#include "platform/audio_mixer.h"

#include "engine/audio_blender.h"
#include "engine/audio_listener.h"
#include "engine/audio_source.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "platform/wav_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace plat {

namespace {

constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kQuarterPi = kHalfPi / 2;
constexpr float kSqrt2 = 1.41421356237309504880f; // a sound in the middle keeps its level on each side
constexpr int kScratchFrames = 4096;
constexpr float kStartRamp = 0.002f; // seconds: a voice never starts on a step, even mid-waveform
constexpr float kSoftKnee = 0.9f;    // where the last-guard soft clip starts to bend
constexpr float kSoftLimit = 0.98f;  // what the soft clip tends to and never reaches

float soft_clip(float x) {
    float a = std::fabs(x);
    if (a <= kSoftKnee) return x;
    float y = kSoftKnee + (kSoftLimit - kSoftKnee) * std::tanh((a - kSoftKnee) / (kSoftLimit - kSoftKnee));
    return x < 0 ? -y : y;
}

} // namespace

AudioMixer::AudioMixer(int output_rate, Synthesis when)
    : AudioMixer(std::vector<SoundClip>{}, output_rate) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    if (when == Synthesis::InBackground) when = Synthesis::InSlices; // no threads on this page
#endif
    if (when == Synthesis::Now) {
        clips_ = SoundSynth::make_all();
        return;
    }
    if (when == Synthesis::InSlices) {
        clips_.resize(SoundSynth::clip_names().size());
        in_slices_ = true;
        ready_.store(false, std::memory_order_relaxed);
        return;
    }
    // Nothing reads clips_ until ready_ says they are there: sync() waits for it before it starts a voice,
    // and the audio thread plays only voices that sync() started.
    ready_.store(false, std::memory_order_relaxed);
    maker_ = std::thread([this] {
        clips_ = SoundSynth::make_all();
        ready_.store(true, std::memory_order_release);
    });
}

AudioMixer::~AudioMixer() {
    if (maker_.joinable()) maker_.join();
}

const std::vector<SoundClip>& AudioMixer::clips() const {
    // Made in slices on this thread: what is left is made now (once; the clips never change after).
    if (in_slices_ && !ready()) const_cast<AudioMixer*>(this)->make_some(1e12);
    while (!ready()) std::this_thread::yield(); // a tool or test asking while the game still starts
    return clips_;
}

bool AudioMixer::make_some(double budget_ms) {
    if (ready()) return true;
    if (!in_slices_) return false;
    const auto start = std::chrono::steady_clock::now();
    const auto names = SoundSynth::clip_names();
    do {
        if (!making_.known()) making_ = SoundSynth::steps(names[made_], clips_[made_]);
        if (making_.step()) {
            making_ = SoundSynth::Steps();
            ++made_;
        }
    } while (made_ < names.size() &&
             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() < budget_ms);
    if (made_ == names.size()) ready_.store(true, std::memory_order_release);
    return ready();
}

AudioMixer::AudioMixer(std::vector<SoundClip> clips, int output_rate)
    : clips_(std::move(clips)), rate_(output_rate > 0 ? output_rate : SoundSynth::kSampleRate) {
    scratch_.resize(static_cast<size_t>(kScratchFrames) * 2);
    reported_.reserve(8);
    reset_limiter(rate_);
}

const SoundClip* AudioMixer::clip(std::string_view name) const {
    for (const SoundClip& c : clips())
        if (c.name == name) return &c;
    return nullptr;
}

int AudioMixer::output_rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void AudioMixer::set_output_rate(int rate) {
    if (rate <= 0) return;
    std::lock_guard lock(mutex_);
    rate_ = rate;
}

int AudioMixer::clip_index(std::string_view name) {
    for (size_t i = 0; i < clips_.size(); ++i)
        if (clips_[i].name == name) return static_cast<int>(i);
    // Once per name: a typo in scene data should be seen, not flood the log every frame.
    if (std::find(reported_.begin(), reported_.end(), name) == reported_.end()) {
        reported_.emplace_back(name);
        eng::Log::warning("No sound named '" + std::string(name) + "'; it stays silent");
    }
    return -1;
}

// ---------------------------------------------------------------- main thread

void AudioMixer::sync(eng::Scene& scene) {
    if (!ready()) {
        start_count_ = 0; // the clips are still being made: nothing sounds yet
        return;
    }
    const float dt = scene.time().unscaled_delta;
    const bool paused = eng::AudioListener::pause;
    for (Slot& s : slots_) s.seen = false;
    for (Track& t : tracks_) t.seen = false;
    start_count_ = 0;
    for (const auto& root : scene.roots()) walk(*root, dt, paused);
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].seen) continue;
        slots_[i].used = false;
        staged_[i].active = false;
    }
    for (Track& t : tracks_)
        if (!t.seen) t.used = false;

    std::lock_guard lock(mutex_);
    shared_ = staged_;
    shared_pause_ = paused;
    shared_volume_ = std::clamp(eng::AudioListener::volume, 0.0f, 1.0f);
    shared_levels_ = levels_;
}

void AudioMixer::set_levels(float music, float effects, float duck) {
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; };
    levels_ = {unit(music), unit(effects), unit(duck)};
}

// Where a sound's object lies beside the camera's middle, as a pan.
float AudioMixer::pan_of(const eng::Object& o) const {
    const eng::Camera* cam = eng::Camera::main();
    if (!cam) return 0;
    float dx = o.position().x - cam->object()->position().x;
    float w = std::clamp(pan_width, 0.0f, 1.0f);
    return std::clamp(dx * pan_per_unit, -w, w);
}

void AudioMixer::walk(eng::Object& o, float dt, bool paused) {
    if (!o.active_in_hierarchy()) return; // nothing under an inactive object is enabled
    for (const auto& c : o.components()) {
        if (auto* s = dynamic_cast<eng::AudioSource*>(c.get()))
            sync_source(*s);
        else if (auto* b = dynamic_cast<eng::AudioBlender*>(c.get()))
            sync_blender(*b, dt, paused);
    }
    for (int i = 0; i < o.child_count(); ++i) walk(*o.child(i), dt, paused);
}

AudioMixer::Slot* AudioMixer::acquire_slot(uint32_t owner_slot, uint32_t owner_generation, int sub, Control*& control) {
    int free_index = -1;
    for (size_t i = 0; i < slots_.size(); ++i) {
        Slot& s = slots_[i];
        if (s.used && s.owner_slot == owner_slot && s.owner_generation == owner_generation && s.sub == sub) {
            s.seen = true;
            control = &staged_[i];
            return &s;
        }
        if (!s.used && free_index < 0) free_index = static_cast<int>(i);
    }
    if (free_index < 0) {
        static constexpr std::string_view kFull = "Too many sounds at once; the newest stay silent";
        if (std::find(reported_.begin(), reported_.end(), kFull) == reported_.end()) {
            reported_.emplace_back(kFull);
            eng::Log::warning(kFull);
        }
        return nullptr;
    }
    Slot& s = slots_[static_cast<size_t>(free_index)];
    uint32_t serial = s.serial + 1; // a fresh sound: the voice starts over even if the slot was just freed
    s = Slot{};
    s.used = s.seen = true;
    s.owner_slot = owner_slot;
    s.owner_generation = owner_generation;
    s.sub = sub;
    s.serial = serial;
    s.play_count = -1;
    control = &staged_[static_cast<size_t>(free_index)];
    return &s;
}

AudioMixer::Track* AudioMixer::acquire_track(uint32_t owner_slot, uint32_t owner_generation, int sequence, bool& fresh) {
    fresh = false;
    Track* free_track = nullptr;
    for (Track& t : tracks_) {
        if (t.used && t.owner_slot == owner_slot && t.owner_generation == owner_generation && t.sequence == sequence) {
            t.seen = true;
            return &t;
        }
        if (!t.used && !free_track) free_track = &t;
    }
    if (!free_track) return nullptr;
    *free_track = Track{};
    free_track->used = free_track->seen = true;
    free_track->owner_slot = owner_slot;
    free_track->owner_generation = owner_generation;
    free_track->sequence = sequence;
    fresh = true;
    return free_track;
}

void AudioMixer::sync_source(eng::AudioSource& s) {
    if (!s.is_active_and_enabled() || !s.is_playing()) return; // an unseen slot fades out and frees
    int clip = clip_index(s.clip());
    if (clip < 0) return;
    Control* c = nullptr;
    Slot* slot = acquire_slot(s.handle_slot(), s.handle_generation(), -1, c);
    if (!slot) return;
    if (slot->play_count != s.play_count()) {
        if (slot->play_count >= 0) ++slot->serial; // Play again while it sounds: start over
        slot->play_count = s.play_count();
        if (start_count_ < kMaxVoices) starts_[static_cast<size_t>(start_count_++)] = {clip, frames_rendered()};
    }
    c->active = true;
    c->clip = clip;
    c->gain = s.volume();
    c->rate = 1;
    c->loop = s.loop();
    c->paused = s.is_paused();
    c->release = stop_fade;
    c->serial = slot->serial;
    c->music = false;
    c->pan = pan_of(*s.object());
}

// A sequence whose clips are all engine loops plays as an engine: the position the car sets says how
// fast it goes, the clips cross-fade by firing rate and are pitched to it. Any other sequence is music:
// its duration is cut into equal parts, one a clip, and the part the game last put the position in is
// the one heard. Plain playback moving on into the next part does not change it (a long run must not
// drift into the game-over music); only a position the game sets does, with a cross-fade.
void AudioMixer::sync_blender(eng::AudioBlender& b, float dt, bool paused) {
    if (!b.is_active_and_enabled()) return;
    auto& seqs = b.sequences();
    for (size_t q = 0; q < seqs.size(); ++q) {
        const eng::AudioSequence& seq = seqs[q];
        if (!seq.playing || seq.clips.empty() || seq.duration <= 0) continue;
        const int n = std::min(static_cast<int>(seq.clips.size()), kMaxSequenceClips);
        std::array<int, kMaxSequenceClips> clip{};
        bool engine = true;
        for (int k = 0; k < n; ++k) {
            clip[static_cast<size_t>(k)] = clip_index(seq.clips[static_cast<size_t>(k)]);
            if (clip[static_cast<size_t>(k)] < 0 || clips_[static_cast<size_t>(clip[static_cast<size_t>(k)])].base_hz <= 0)
                engine = false;
        }
        bool fresh = false;
        Track* t = acquire_track(b.handle_slot(), b.handle_generation(), static_cast<int>(q), fresh);
        if (!t) continue;
        std::array<float, kMaxSequenceClips> gain{}, rate{};
        rate.fill(1);
        if (engine) {
            float target = std::clamp(seq.time / seq.duration / engine_top_position, 0.0f, 1.0f);
            if (fresh || engine_glide <= 0)
                t->speed = target;
            else if (!paused)
                t->speed += (target - t->speed) * (1 - std::exp(-dt / engine_glide));
            const float base0 = clips_[static_cast<size_t>(clip[0])].base_hz;
            const float hz = base0 * std::pow(engine_pitch_range, t->speed);
            // Neighbouring loops share the firing rates between their own, by octave distance.
            int k = 0;
            while (k + 1 < n && clips_[static_cast<size_t>(clip[static_cast<size_t>(k + 1)])].base_hz <= hz) ++k;
            if (k + 1 >= n) {
                gain[static_cast<size_t>(k)] = 1;
            } else {
                float lo = std::log(clips_[static_cast<size_t>(clip[static_cast<size_t>(k)])].base_hz);
                float hi = std::log(clips_[static_cast<size_t>(clip[static_cast<size_t>(k + 1)])].base_hz);
                float u = std::clamp((std::log(hz) - lo) / (hi - lo), 0.0f, 1.0f);
                gain[static_cast<size_t>(k)] = std::cos(u * kHalfPi);
                gain[static_cast<size_t>(k + 1)] = std::sin(u * kHalfPi);
            }
            for (int j = 0; j < n; ++j) {
                rate[static_cast<size_t>(j)] = hz / clips_[static_cast<size_t>(clip[static_cast<size_t>(j)])].base_hz;
                gain[static_cast<size_t>(j)] *= b.volume() * engine_gain;
            }
        } else {
            const float part_len = seq.duration / static_cast<float>(n);
            auto part_of = [&](float time) { return std::clamp(static_cast<int>(std::floor(time / part_len + 1e-4f)), 0, n - 1); };
            if (fresh) {
                t->part = part_of(seq.time);
                t->weight[static_cast<size_t>(t->part)] = 1;
            } else {
                float moved = seq.time - (t->last_time + (paused ? 0 : dt));
                if (seq.loop) moved -= seq.duration * std::round(moved / seq.duration); // a wrap is plain playback
                if (std::fabs(moved) > move_tolerance) t->part = part_of(seq.time);
                if (!paused) {
                    float step = music_crossfade > 0 ? dt / music_crossfade : 1;
                    for (int k = 0; k < n; ++k) {
                        float& w = t->weight[static_cast<size_t>(k)];
                        w = k == t->part ? std::min(1.0f, w + step) : std::max(0.0f, w - step);
                    }
                }
            }
            for (int k = 0; k < n; ++k)
                gain[static_cast<size_t>(k)] = std::sin(t->weight[static_cast<size_t>(k)] * kHalfPi) * b.volume() * music_gain;
        }
        t->last_time = seq.time;
        for (int k = 0; k < n; ++k) {
            const size_t ks = static_cast<size_t>(k);
            // A silent music part frees its voice and starts from its top when it comes back; engine
            // loops keep running so a cross-fade never restarts one.
            if (clip[ks] < 0 || (!engine && t->weight[ks] <= 0)) continue;
            Control* c = nullptr;
            Slot* slot = acquire_slot(b.handle_slot(), b.handle_generation(), static_cast<int>(q) * kMaxSequenceClips + k, c);
            if (!slot) continue;
            c->active = true;
            c->clip = clip[ks];
            c->gain = gain[ks];
            c->rate = rate[ks];
            c->loop = true;
            c->paused = false;
            c->release = engine ? stop_fade * 4 : music_stop_fade;
            c->serial = slot->serial;
            c->music = !engine;
            c->pan = engine ? pan_of(*b.object()) : 0;
        }
    }
}

// ---------------------------------------------------------------- audio thread

void AudioMixer::to_tail(const Voice& v) {
    if (v.done || v.gain <= 0) return;
    for (Voice& t : tails_) {
        if (t.live) continue;
        t = v;
        return;
    }
    // Every tail busy: this one is cut. It is rare enough (two dozen sounds ending in one block) to accept.
}

void AudioMixer::mix_voice(Voice& v, float gain_to, float rate_to, float* out, int frames, bool tail) {
    const SoundClip& clip = clips_[static_cast<size_t>(v.clip)];
    const int n = clip.frames();
    if (n <= 0) {
        v.done = true;
        return;
    }
    const float* data = clip.samples.data();
    const bool stereo = clip.channels == 2;
    const float base = static_cast<float>(clip.sample_rate) / static_cast<float>(limiter_rate_);
    const float inv = 1.0f / static_cast<float>(frames);
    const float g0 = v.gain, dg = (gain_to - g0) * inv;
    const float r0 = v.rate, dr = (rate_to - r0) * inv;
    const float tail_step = tail ? 1.0f / std::max(1.0f, v.release * static_cast<float>(limiter_rate_)) : 0;
    const int ramp_len = std::max(1, static_cast<int>(kStartRamp * static_cast<float>(limiter_rate_)));
    float tail_gain = v.gain;
    double pos = v.pos;
    // Kept in locals: the output buffer is floats too, so the compiler would read them again after
    // every sample it writes.
    const float left = v.left, right = v.right;
    int fade_in = v.fade_in;
    int f = 0;
    for (; f < frames; ++f) {
        float g;
        if (tail) {
            tail_gain -= tail_step;
            if (tail_gain <= 0) break;
            g = tail_gain;
        } else {
            g = g0 + dg * static_cast<float>(f);
        }
        if (fade_in > 0) {
            g *= 1.0f - static_cast<float>(fade_in) / static_cast<float>(ramp_len);
            --fade_in;
        }
        const int i0 = static_cast<int>(pos);
        const float fr = static_cast<float>(pos - i0);
        const int i1 = i0 + 1 < n ? i0 + 1 : (v.loop ? 0 : -1);
        if (stereo) {
            const float l0 = data[2 * i0], r0s = data[2 * i0 + 1];
            const float l1 = i1 >= 0 ? data[2 * i1] : 0, r1 = i1 >= 0 ? data[2 * i1 + 1] : 0;
            out[2 * f] += (l0 + (l1 - l0) * fr) * g * left;
            out[2 * f + 1] += (r0s + (r1 - r0s) * fr) * g * right;
        } else {
            const float s0 = data[i0], s1 = i1 >= 0 ? data[i1] : 0;
            const float s = (s0 + (s1 - s0) * fr) * g;
            out[2 * f] += s * left;
            out[2 * f + 1] += s * right;
        }
        pos += static_cast<double>(base * (r0 + dr * static_cast<float>(f)));
        if (pos >= n) {
            if (!v.loop) {
                v.done = true;
                break;
            }
            pos = std::fmod(pos, static_cast<double>(n));
        }
    }
    v.pos = pos;
    v.fade_in = fade_in;
    v.rate = rate_to;
    if (tail) {
        v.gain = tail_gain;
        if (tail_gain <= 0 || v.done) v.live = false;
    } else {
        v.gain = gain_to;
    }
    if (v.done && tail) v.live = false;
}

void AudioMixer::render(float* out, int frames) {
    if (frames <= 0) return;
    bool pause;
    float volume;
    int rate;
    Levels lv;
    {
        std::lock_guard lock(mutex_);
        controls_ = shared_;
        pause = shared_pause_;
        volume = shared_volume_;
        rate = rate_;
        lv = shared_levels_;
    }
    if (rate != limiter_rate_) reset_limiter(rate);
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);

    int sounding = 0;
    const int ramp_len = std::max(1, static_cast<int>(kStartRamp * static_cast<float>(rate)));
    for (size_t i = 0; i < voices_.size(); ++i) {
        Voice& v = voices_[i];
        const Control& c = controls_[i];
        if (!c.active) {
            if (v.live) to_tail(v);
            v.live = false;
            continue;
        }
        if (!v.live || v.serial != c.serial || v.clip != c.clip) {
            if (v.live) to_tail(v);
            v = Voice{};
            v.live = true;
            v.clip = c.clip;
            v.serial = c.serial;
            v.gain = c.gain;
            v.rate = c.rate;
            v.fade_in = ramp_len;
        }
        v.loop = c.loop;
        v.release = c.release;
        if (v.done) continue;
        const bool hold = pause || c.paused;
        // Two buses: the music, at the player's music volume and ducked; the effects, at the player's
        // effects volume and the scene's global volume (the pause's mute, which leaves the music be).
        const float bus = c.music ? lv.music * lv.duck : lv.effects * volume;
        const float target = hold ? 0.0f : c.gain * bus;
        const float turn = (std::clamp(c.pan, -1.0f, 1.0f) + 1) * kQuarterPi;
        v.left = std::cos(turn) * kSqrt2;
        v.right = std::sin(turn) * kSqrt2;
        if (hold && v.gain <= 0) continue; // paused: stays where it is
        mix_voice(v, target, c.rate, out, frames, false);
        ++sounding;
    }
    for (Voice& t : tails_) {
        if (!t.live) continue;
        mix_voice(t, 0, t.rate, out, frames, true);
        ++sounding;
    }

    // Master gain (the global volume is in each effect's own ramp, so a mute never clicks), limiter.
    for (int f = 0; f < 2 * frames; ++f) out[f] *= master_gain;
    limit(out, frames);

    sounding_.store(sounding, std::memory_order_relaxed);
    frames_rendered_.fetch_add(frames, std::memory_order_relaxed);
}

void AudioMixer::reset_limiter(int rate) {
    limiter_rate_ = rate;
    limiter_ = Limiter{};
    limiter_.look = std::clamp(static_cast<int>(std::lround(limiter_lookahead * static_cast<float>(rate))), 1, kMaxLookahead);
    limiter_.window.fill(1);
    limiter_.sum = limiter_.look;
}

// A look-ahead brick-wall limiter, stereo-linked. Each frame asks for the gain that would bring it under
// the ceiling; that request recovers slowly (release) but falls at once. The lowest request of the last
// `look` frames, averaged over `look` frames, is applied to the frame `look - 1` back: every frame in that
// average window saw the delayed frame's own request, so the applied gain never exceeds it, and the
// average turns the gain down smoothly across the look-ahead instead of in one step. A soft clip after it
// is the last guard against rounding.
void AudioMixer::limit(float* out, int frames) {
    Limiter& L = limiter_;
    const int look = L.look;
    const float ceiling = limiter_ceiling;
    const float recover = 1 - std::exp(-1.0f / (std::max(0.001f, limiter_release) * static_cast<float>(limiter_rate_)));
    float peak = peak_.load(std::memory_order_relaxed);
    float applied = 1;
    for (int f = 0; f < frames; ++f) {
        const float l = out[2 * f], r = out[2 * f + 1];
        const float p = std::max(std::fabs(l), std::fabs(r));
        const float want = p > ceiling ? ceiling / p : 1.0f;
        L.env = std::min(want, L.env + (1 - L.env) * recover);

        // Window minimum: a queue of increasing gains, the oldest first.
        const int cap = kMaxLookahead + 1;
        while (L.size > 0 && L.min_value[static_cast<size_t>((L.head + L.size - 1) % cap)] >= L.env) --L.size;
        L.min_value[static_cast<size_t>((L.head + L.size) % cap)] = L.env;
        L.min_frame[static_cast<size_t>((L.head + L.size) % cap)] = L.n;
        ++L.size;
        while (L.min_frame[static_cast<size_t>(L.head)] <= L.n - look) {
            L.head = (L.head + 1) % cap;
            --L.size;
        }
        const float m = L.min_value[static_cast<size_t>(L.head)];

        const size_t slot = static_cast<size_t>(L.n % look);
        L.sum += m - L.window[slot];
        L.window[slot] = m;
        applied = std::min(1.0f, static_cast<float>(L.sum / look));

        L.delay[2 * slot] = l;
        L.delay[2 * slot + 1] = r;
        const size_t oldest = static_cast<size_t>((L.n + 1) % look);
        const float yl = soft_clip(L.delay[2 * oldest] * applied), yr = soft_clip(L.delay[2 * oldest + 1] * applied);
        out[2 * f] = yl;
        out[2 * f + 1] = yr;
        peak = std::max(peak, std::max(std::fabs(yl), std::fabs(yr)));
        ++L.n;
    }
    peak_.store(peak, std::memory_order_relaxed);
    limiter_gain_.store(applied, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- headless

int AudioMixer::render_frame_seconds(double seconds, WavWriter& out) {
    if (seconds <= 0) return 0;
    double want = frame_remainder_ + seconds * static_cast<double>(output_rate());
    double whole = std::floor(want);
    double rest = want - whole;
    // A frame time given as a float (1/60 s) is a hair off a whole number of samples; that hair is not a
    // sample owed, or every few minutes one frame would get an extra one.
    if (rest > 1 - 1e-3) {
        whole += 1;
        rest = 0;
    } else if (rest < 1e-3) {
        rest = 0;
    }
    frame_remainder_ = rest;
    int total = static_cast<int>(whole);
    for (int done = 0; done < total;) {
        int n = std::min(kScratchFrames, total - done);
        render(scratch_.data(), n);
        out.write(scratch_.data(), n);
        done += n;
    }
    return total;
}

} // namespace plat
