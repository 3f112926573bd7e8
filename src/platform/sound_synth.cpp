#include "platform/sound_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

namespace plat {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2 * kPi;
constexpr int kSr = SoundSynth::kSampleRate;
constexpr float kSrF = static_cast<float>(kSr);

// ---------------------------------------------------------------- building blocks

// A table sine: std::sin per sample would cost most of the start-up budget on the music alone.
class SineTable {
public:
    static constexpr int kSize = 4096;
    SineTable() {
        for (int i = 0; i <= kSize; ++i) v_[static_cast<size_t>(i)] = std::sin(kTwoPi * static_cast<float>(i) / kSize);
    }
    // `phase` in cycles, any value.
    float operator()(double phase) const {
        double f = phase - static_cast<double>(static_cast<int64_t>(phase)); // phases here are never negative
        if (f < 0) f += 1;
        float x = static_cast<float>(f) * kSize;
        int i = std::min(static_cast<int>(x), kSize - 1);
        float t = x - static_cast<float>(i);
        return v_[static_cast<size_t>(i)] + (v_[static_cast<size_t>(i) + 1] - v_[static_cast<size_t>(i)]) * t;
    }

    // `phase` in cycles, 0 <= phase < 1: the fast path for oscillators that keep their own phase.
    float at(float phase) const {
        float x = phase * kSize;
        int i = std::min(static_cast<int>(x), kSize - 1);
        float t = x - static_cast<float>(i);
        return v_[static_cast<size_t>(i)] + (v_[static_cast<size_t>(i) + 1] - v_[static_cast<size_t>(i)]) * t;
    }

private:
    std::array<float, kSize + 1> v_{};
};

const SineTable& sine() {
    static const SineTable table;
    return table;
}

// Seeded white noise, each clip with a seed of its own so that clips never depend on each other's order.
class Noise {
public:
    explicit Noise(uint32_t seed) : s_(seed * 2654435761u + 0x9E3779B9u) {
        if (s_ == 0) s_ = 1;
    }
    float next() { // -1..1
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return static_cast<float>(s_ >> 8) * (1.0f / 8388608.0f) - 1.0f;
    }
    float unit() { return 0.5f * (next() + 1.0f); } // 0..1

private:
    uint32_t s_;
};

struct OnePoleLP {
    float a = 1, z = 0;
    void set(float hz) { a = 1 - std::exp(-kTwoPi * hz / kSrF); }
    float operator()(float x) { return z += a * (x - z); }
};

// Zero-delay state-variable filter: low, band and high pass from one state, stable under fast sweeps.
struct Svf {
    float a1 = 0, a2 = 0, a3 = 0, k = 1, ic1 = 0, ic2 = 0;
    void set(float hz, float q) {
        float g = std::tan(kPi * std::clamp(hz, 10.0f, kSrF * 0.45f) / kSrF);
        k = 1 / q;
        a1 = 1 / (1 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    struct Out {
        float lp, bp, hp;
    };
    Out operator()(float v0) {
        float v3 = v0 - ic2;
        float v1 = a1 * ic1 + a2 * v3;
        float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        return {v2, v1, v0 - k * v1 - v2};
    }
};

float poly_blep(float t, float dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

// A band-limited sawtooth: bright without the aliasing whine of a naive one.
struct Saw {
    float phase = 0;
    float operator()(float hz) {
        float dt = hz / kSrF;
        float v = 2 * phase - 1 - poly_blep(phase, dt);
        phase += dt;
        if (phase >= 1) phase -= 1;
        return v;
    }
};

float midi_hz(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

float seconds_of(long frames) { return static_cast<float>(frames) / kSrF; }
long frames_of(float seconds) { return std::lround(seconds * kSrF); }
// The per-sample factor of an exponential decay with time constant `tau` seconds (cheaper than exp each sample).
float decay_step(float tau) { return std::exp(-1.0f / (tau * kSrF)); }

// Attack, hold and release with smooth corners; 0 outside [0, hold + release].
float envelope(float t, float attack, float hold, float release) {
    if (t < 0) return 0;
    if (t < attack) {
        float x = t / attack;
        return x * x * (3 - 2 * x);
    }
    if (t < hold) return 1;
    float x = (t - hold) / release;
    if (x >= 1) return 0;
    float y = 1 - x;
    return y * y;
}

void pan_gains(float pan, float& gl, float& gr) { // pan -1 (left) .. 1 (right), equal power
    float a = (pan + 1) * kPi / 4;
    gl = std::cos(a);
    gr = std::sin(a);
}

// ---------------------------------------------------------------- finishing

void normalise(std::vector<float>& v, float peak) {
    float m = 0;
    for (float x : v) m = std::max(m, std::fabs(x));
    if (m <= 0) return;
    float g = peak / m;
    for (float& x : v) x *= g;
}

// One-shots: no DC (a gentle high-pass), a start and an end at silence so a voice never clicks on or off.
void finish_one_shot(std::vector<float>& v, float peak) {
    float hp_z = 0, prev = 0;
    const float r = std::exp(-kTwoPi * 20.0f / kSrF);
    for (float& x : v) {
        float y = x - prev + r * hp_z;
        prev = x;
        hp_z = y;
        x = y;
    }
    const size_t fade_in = static_cast<size_t>(kSr / 1000), fade_out = static_cast<size_t>(kSr / 100);
    for (size_t i = 0; i < std::min(fade_in, v.size()); ++i) v[i] *= static_cast<float>(i) / static_cast<float>(fade_in);
    for (size_t i = 0; i < std::min(fade_out, v.size()); ++i) {
        float g = static_cast<float>(i) / static_cast<float>(fade_out);
        v[v.size() - 1 - i] *= g * g;
    }
    normalise(v, peak);
}

// Loops: the mean of a whole period is its DC, so taking it away leaves the loop seamless.
void remove_mean(std::vector<float>& v, int channels) {
    for (int c = 0; c < channels; ++c) {
        double sum = 0;
        for (size_t i = static_cast<size_t>(c); i < v.size(); i += static_cast<size_t>(channels)) sum += v[i];
        float mean = static_cast<float>(sum / static_cast<double>(v.size() / static_cast<size_t>(channels)));
        for (size_t i = static_cast<size_t>(c); i < v.size(); i += static_cast<size_t>(channels)) v[i] -= mean;
    }
}

// ---------------------------------------------------------------- music

// A stereo loop. Everything is written modulo its length, so a note ringing past the end carries on at
// the start and the loop joins without a seam.
struct Track {
    long frames;
    std::vector<float> l, r;
    explicit Track(long n) : frames(n), l(static_cast<size_t>(n)), r(static_cast<size_t>(n)) {}

    // Writes frame after frame from a start, wrapping at the end without a division per sample.
    class Pen {
    public:
        Pen(Track& t, long start) : t_(t), k_(static_cast<size_t>(((start % t.frames) + t.frames) % t.frames)) {}
        void add(float v, float gl, float gr) {
            t_.l[k_] += v * gl;
            t_.r[k_] += v * gr;
            if (++k_ == t_.l.size()) k_ = 0;
        }

    private:
        Track& t_;
        size_t k_;
    };
};

struct Grid { // sixteenth-note steps of a song
    double step;  // frames a sixteenth
    long at(double sixteenth) const { return std::lround(sixteenth * step); }
    long len(double sixteenths) const { return std::lround(sixteenths * step); }
};

void pad_note(Track& t, long start, long len, float note, float gain, float pan) {
    float gl, gr;
    pan_gains(pan, gl, gr);
    const float release = 0.6f, hold = seconds_of(len);
    const long n = frames_of(hold + release);
    Saw a, b;
    b.phase = 0.37f;
    OnePoleLP lp1, lp2;
    lp1.set(1300);
    lp2.set(1700);
    const float f = midi_hz(note), fa = f * 1.004f, fb = f * 0.996f; // a slow beat between two strings
    Track::Pen pen(t, start);
    for (long i = 0; i < n; ++i) {
        float e = envelope(seconds_of(i), 0.35f, hold, release);
        float x = lp2(lp1(a(fa) + b(fb))) * e * gain * 0.5f;
        pen.add(x, gl, gr);
    }
}

void bass_note(Track& t, long start, long len, float note, float gain, float bright) {
    const float hold = seconds_of(len), release = 0.05f;
    const long n = frames_of(hold + release);
    Saw s;
    Svf f;
    const float hz = midi_hz(note);
    Track::Pen pen(t, start);
    const SineTable& sn = sine();
    for (long i = 0; i < n; ++i) {
        float ts = seconds_of(i);
        if ((i & 31) == 0) f.set(hz * (1.5f + bright * 6 * std::exp(-ts / 0.08f)), 0.9f);
        float x = f(s(hz)).lp + 0.5f * sn(hz * 0.5f * ts); // a sub an octave down gives weight on small speakers too
        pen.add(x * envelope(ts, 0.004f, hold, release) * gain, 0.75f, 0.75f);
    }
}

// A soft electric-piano bell: a few harmonics, the upper ones dying first. Its notes are the bulk of the
// music's synthesis, so each partial runs on its own phase and stops being computed once inaudible.
void bell_note(Track& t, long start, float note, float gain, float decay, float pan) {
    float gl, gr;
    pan_gains(pan, gl, gr);
    const float length = decay * 4;
    const long n = frames_of(length);
    const float hz = midi_hz(note);
    struct Partial {
        float ratio, level, tau;
    };
    const std::array<Partial, 4> partials{{{1, 1, decay}, {2, 0.35f, decay * 0.45f}, {3.01f, 0.12f, decay * 0.25f},
                                           {7.1f, 0.08f, 0.015f}}}; // the last is the tine's knock
    std::array<float, 4> phase{}, inc{}, env{}, k{};
    for (size_t p = 0; p < partials.size(); ++p) {
        inc[p] = std::min(0.45f, hz * partials[p].ratio / kSrF);
        env[p] = partials[p].level * gain;
        k[p] = decay_step(partials[p].tau);
    }
    Track::Pen pen(t, start);
    const SineTable& sn = sine();
    const long attack = frames_of(0.003f), fade_from = frames_of(length - decay * 0.5f);
    for (long i = 0; i < n; ++i) {
        float x = 0;
        for (size_t p = 0; p < partials.size(); ++p) {
            if (env[p] < 1e-5f) continue;
            x += sn.at(phase[p]) * env[p];
            env[p] *= k[p];
            phase[p] += inc[p];
            if (phase[p] >= 1) phase[p] -= 1;
        }
        if (i < attack) x *= static_cast<float>(i) / static_cast<float>(attack);
        if (i > fade_from) x *= static_cast<float>(n - i) / static_cast<float>(n - fade_from);
        pen.add(x, gl, gr);
    }
}

void lead_note(Track& t, long start, long len, float note, float gain, float pan) {
    float gl, gr;
    pan_gains(pan, gl, gr);
    const float hold = seconds_of(len), release = 0.12f;
    const long n = frames_of(hold + release);
    Saw s;
    OnePoleLP lp1, lp2;
    lp1.set(2400);
    lp2.set(3200);
    const float hz = midi_hz(note);
    Track::Pen pen(t, start);
    const SineTable& sn = sine();
    for (long i = 0; i < n; ++i) {
        float ts = seconds_of(i);
        float vib = 1 + 0.004f * std::min(1.0f, std::max(0.0f, ts - 0.15f) * 4) * sn(5.5 * ts);
        float x = lp2(lp1(0.6f * s(hz * vib) + 0.5f * sn(hz * vib * ts)));
        pen.add(x * envelope(ts, 0.012f, hold, release) * gain, gl, gr);
    }
}

void kick(Track& t, long start, float gain) {
    const long n = frames_of(0.5f);
    double ph = 0;
    Noise click(7);
    const float k_sweep = decay_step(0.035f), k_amp = decay_step(0.22f), k_click = decay_step(0.002f);
    float sweep = 1, amp = 1, clk = 0.15f;
    Track::Pen pen(t, start);
    const SineTable& sn = sine();
    for (long i = 0; i < n; ++i) {
        float ts = seconds_of(i);
        ph += (46 + 95 * sweep) / kSrF;
        float x = sn(ph) * amp + click.next() * clk;
        sweep *= k_sweep;
        amp *= k_amp;
        clk *= k_click;
        if (ts > 0.42f) x *= (0.5f - ts) / 0.08f;
        pen.add(x * gain, 0.8f, 0.8f);
    }
}

void snare(Track& t, long start, float gain, Noise& noise) {
    const long n = frames_of(0.3f);
    Svf f;
    f.set(2200, 0.7f);
    const float k_noise = decay_step(0.09f), k_tone = decay_step(0.045f);
    float en = 1.6f, et = 0.5f;
    Track::Pen pen(t, start);
    const SineTable& sn = sine();
    for (long i = 0; i < n; ++i) {
        float ts = seconds_of(i);
        float x = f(noise.next()).bp * en + sn(185.0 * ts) * et;
        en *= k_noise;
        et *= k_tone;
        if (ts > 0.25f) x *= (0.3f - ts) / 0.05f;
        pen.add(x * gain, 0.72f, 0.68f);
    }
}

void hat(Track& t, long start, float gain, float decay, Noise& noise) {
    const long n = frames_of(decay * 6);
    Svf f;
    f.set(7500, 0.8f);
    const float k = decay_step(decay);
    float e = 1;
    Track::Pen pen(t, start);
    for (long i = 0; i < n; ++i) {
        float ts = seconds_of(i);
        float x = f(noise.next()).hp * e * std::min(1.0f, (decay * 6 - ts) / decay);
        e *= k;
        pen.add(x * gain, 0.62f, 0.78f);
    }
}

// A ping-pong echo on a send, run twice round the loop so that its tail at the end is the one that
// feeds the start.
void echo_into(Track& out, const Track& send, long delay, float feedback, float mix) {
    std::vector<float> dl(static_cast<size_t>(delay)), dr(static_cast<size_t>(delay));
    OnePoleLP damp_l, damp_r;
    damp_l.set(3000);
    damp_r.set(3000);
    size_t p = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < static_cast<size_t>(send.frames); ++i) {
            float yl = dl[p], yr = dr[p];
            if (pass == 1) {
                out.l[i] += mix * yl;
                out.r[i] += mix * yr;
            }
            dl[p] = damp_l(0.5f * (send.l[i] + send.r[i]) + yr * feedback);
            dr[p] = damp_r(yl);
            p = (p + 1) % dl.size();
        }
    }
}

void mix_into(Track& out, const Track& in, float gain) {
    for (size_t i = 0; i < out.l.size(); ++i) {
        out.l[i] += in.l[i] * gain;
        out.r[i] += in.r[i] * gain;
    }
}

struct Melody {
    float bar, step, len, note; // position in bars and sixteenths, length in sixteenths, MIDI note
};

SoundClip to_clip(const Track& t, std::string_view name, float peak) {
    SoundClip c;
    c.name = std::string(name);
    c.channels = 2;
    c.loops = true;
    c.samples.resize(static_cast<size_t>(t.frames) * 2);
    for (size_t i = 0; i < static_cast<size_t>(t.frames); ++i) {
        c.samples[2 * i] = t.l[i];
        c.samples[2 * i + 1] = t.r[i];
    }
    remove_mean(c.samples, 2);
    normalise(c.samples, peak);
    return c;
}

using Chord = std::array<float, 3>;

// The menu: an unhurried I-V-vi-IV in C with a bell melody, brushed drums.
SoundSynth::Steps music_menu(std::string_view name, SoundClip& out) {
    const Grid g{60.0 / 92.0 / 4.0 * kSr};
    const int bars = 8;
    Track mix(g.len(bars * 16)), mel(mix.frames);
    Noise noise(101);
    const std::array<Chord, 8> chords{{{60, 64, 67}, {59, 62, 67}, {57, 60, 64}, {57, 60, 65},
                                       {60, 64, 67}, {59, 62, 67}, {57, 60, 65}, {59, 62, 67}}};
    const std::array<float, 8> roots{36, 43, 45, 41, 36, 43, 41, 43};
    const Melody tune[] = {
        {0, 0, 4, 76}, {0, 4, 2, 79}, {0, 6, 2, 76}, {0, 8, 4, 74}, {0, 12, 4, 72},
        {1, 0, 6, 74}, {1, 6, 2, 71}, {1, 8, 8, 67},
        {2, 0, 4, 72}, {2, 4, 4, 76}, {2, 8, 4, 81}, {2, 12, 4, 79},
        {3, 0, 6, 77}, {3, 6, 2, 76}, {3, 8, 8, 72},
        {4, 0, 4, 76}, {4, 4, 4, 79}, {4, 8, 4, 84}, {4, 12, 2, 83}, {4, 14, 2, 81},
        {5, 0, 8, 79}, {5, 8, 4, 74}, {5, 12, 4, 71},
        {6, 0, 4, 81}, {6, 4, 2, 79}, {6, 6, 2, 77}, {6, 8, 4, 76}, {6, 12, 4, 72},
        {7, 0, 8, 74}, {7, 12, 2, 71}, {7, 14, 2, 74},
    };
    for (int b = 0; b < bars; ++b) {
        const double s0 = b * 16;
        const Chord& c = chords[static_cast<size_t>(b)];
        for (size_t k = 0; k < c.size(); ++k) {
            pad_note(mix, g.at(s0), g.len(16), c[k], 0.16f, -0.5f + 0.5f * static_cast<float>(k));
            co_yield 0;
        }
        const float r = roots[static_cast<size_t>(b)];
        bass_note(mix, g.at(s0), g.len(6.5), r, 0.30f, 0.4f);
        bass_note(mix, g.at(s0 + 8), g.len(3.5), r + 7, 0.24f, 0.3f);
        bass_note(mix, g.at(s0 + 12), g.len(3.5), r, 0.24f, 0.3f);
        kick(mix, g.at(s0), 0.55f);
        kick(mix, g.at(s0 + 8), 0.40f);
        if (b % 2 == 1) kick(mix, g.at(s0 + 10), 0.25f);
        snare(mix, g.at(s0 + 4), 0.16f, noise);
        snare(mix, g.at(s0 + 12), 0.16f, noise);
        for (int h = 0; h < 16; h += 2) hat(mix, g.at(s0 + h), h % 4 == 2 ? 0.10f : 0.05f, 0.03f, noise);
        co_yield 0;
    }
    for (const Melody& m : tune) {
        bell_note(mel, g.at(m.bar * 16 + m.step), m.note, 0.32f, 0.7f, 0.15f);
        co_yield 0;
    }
    mix_into(mix, mel, 1);
    co_yield 0;
    echo_into(mix, mel, g.len(3), 0.35f, 0.3f);
    co_yield 0;
    out = to_clip(mix, name, 0.7f);
}

// The drive: the same family of chords in A minor at a running tempo, four on the floor, an octave
// bass, a plucked arpeggio, and a lead that comes in for the second half.
SoundSynth::Steps music_drive(std::string_view name, SoundClip& out) {
    const Grid g{60.0 / 124.0 / 4.0 * kSr};
    const int bars = 8;
    Track mix(g.len(bars * 16)), mel(mix.frames);
    Noise noise(202);
    const std::array<Chord, 4> chords{{{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}}};
    const std::array<float, 4> roots{33, 41, 36, 43};
    const Melody tune[] = {
        {4, 0, 3, 81}, {4, 3, 3, 84}, {4, 6, 2, 83}, {4, 8, 4, 81}, {4, 12, 4, 76},
        {5, 0, 3, 77}, {5, 3, 3, 81}, {5, 6, 2, 84}, {5, 8, 8, 81},
        {6, 0, 3, 79}, {6, 3, 3, 76}, {6, 6, 2, 79}, {6, 8, 4, 84}, {6, 12, 4, 83},
        {7, 0, 6, 86}, {7, 6, 2, 83}, {7, 8, 6, 79},
    };
    const int arp[16] = {0, 1, 2, 1, 0, 1, 2, 3, 0, 1, 2, 1, 0, 2, 1, 3};
    for (int b = 0; b < bars; ++b) {
        const double s0 = b * 16;
        const Chord& c = chords[static_cast<size_t>(b % 4)];
        for (size_t k = 0; k < c.size(); ++k) {
            pad_note(mix, g.at(s0), g.len(16), c[k], 0.09f, -0.6f + 0.6f * static_cast<float>(k));
            co_yield 0;
        }
        const float r = roots[static_cast<size_t>(b % 4)];
        for (int e = 0; e < 16; e += 2) bass_note(mix, g.at(s0 + e), g.len(1.6), r + (e % 4 == 2 ? 12.0f : 0.0f), 0.26f, 0.8f);
        co_yield 0;
        for (int q = 0; q < 16; q += 4) kick(mix, g.at(s0 + q), 0.6f);
        snare(mix, g.at(s0 + 4), 0.30f, noise);
        snare(mix, g.at(s0 + 12), 0.30f, noise);
        if (b % 4 == 3) snare(mix, g.at(s0 + 14), 0.15f, noise);
        for (int h = 0; h < 16; ++h) {
            if (h % 4 == 2) hat(mix, g.at(s0 + h), 0.13f, 0.04f, noise);
            else if (h % 2 == 1) hat(mix, g.at(s0 + h), 0.04f, 0.02f, noise);
        }
        for (int a = 0; a < 16; ++a) {
            int idx = arp[a];
            float note = idx == 3 ? c[0] + 12 : c[static_cast<size_t>(idx)];
            bell_note(mix, g.at(s0 + a), note + 12, 0.06f, 0.12f, a % 2 ? 0.4f : -0.4f);
        }
        co_yield 0;
    }
    for (const Melody& m : tune) {
        lead_note(mel, g.at(m.bar * 16 + m.step), g.len(m.len - 0.4), m.note - 12, 0.20f, 0.1f);
        co_yield 0;
    }
    mix_into(mix, mel, 1);
    co_yield 0;
    echo_into(mix, mel, g.len(3), 0.3f, 0.25f);
    co_yield 0;
    out = to_clip(mix, name, 0.7f);
}

// Game over: slow, in A minor, with a falling opening phrase that ends on E major and so leans back
// into the start.
SoundSynth::Steps music_over(std::string_view name, SoundClip& out) {
    const Grid g{60.0 / 70.0 / 4.0 * kSr};
    const int bars = 4;
    Track mix(g.len(bars * 16)), mel(mix.frames);
    const std::array<Chord, 4> chords{{{57, 60, 64}, {57, 60, 65}, {57, 62, 65}, {56, 59, 64}}};
    const std::array<float, 4> roots{33, 41, 38, 40};
    const Melody tune[] = {
        {0, 0, 4, 76}, {0, 4, 4, 72}, {0, 8, 8, 69},
        {1, 0, 4, 77}, {1, 4, 4, 72}, {1, 8, 8, 69},
        {2, 0, 4, 74}, {2, 4, 4, 77}, {2, 8, 8, 81},
        {3, 0, 8, 80}, {3, 8, 4, 71}, {3, 12, 4, 76},
    };
    for (int b = 0; b < bars; ++b) {
        const double s0 = b * 16;
        const Chord& c = chords[static_cast<size_t>(b)];
        for (size_t k = 0; k < c.size(); ++k) {
            pad_note(mix, g.at(s0), g.len(16), c[k], 0.18f, -0.5f + 0.5f * static_cast<float>(k));
            co_yield 0;
        }
        bass_note(mix, g.at(s0), g.len(15), roots[static_cast<size_t>(b)], 0.26f, 0.1f);
        co_yield 0;
    }
    for (const Melody& m : tune) {
        bell_note(mel, g.at(m.bar * 16 + m.step), m.note, 0.34f, 1.3f, -0.1f);
        co_yield 0;
    }
    mix_into(mix, mel, 1);
    co_yield 0;
    echo_into(mix, mel, g.len(6), 0.4f, 0.3f);
    co_yield 0;
    out = to_clip(mix, name, 0.6f);
}

// ---------------------------------------------------------------- engine

// One second of engine at a fixed firing rate: harmonics of the firing frequency, a half-order rumble
// (one crank turn fires two cylinders), and breath noise pulsing with each firing. Every part has a
// whole number of cycles in the second, so the clip loops seamlessly and a mixer can pitch it freely.
SoundClip engine_clip(std::string_view name, int firing_hz, float brightness, uint32_t seed) {
    const int n = kSr;
    Noise noise(seed);
    std::vector<float> amp(static_cast<size_t>(firing_hz));
    for (float& a : amp) a = 0.85f + 0.3f * noise.unit(); // firings are never quite even
    std::array<float, 10> harm{};
    std::array<double, 10> phase{};
    for (size_t h = 0; h < harm.size(); ++h) {
        harm[h] = std::pow(1.0f / static_cast<float>(h + 1), 1.3f - 0.5f * brightness);
        phase[h] = noise.unit();
    }
    // Breath noise, low-passed round the loop twice so its end runs into its start.
    std::vector<float> breath(static_cast<size_t>(n));
    for (float& b : breath) b = noise.next();
    OnePoleLP lp;
    lp.set(600 + 1800 * brightness);
    for (int pass = 0; pass < 2; ++pass)
        for (float& b : breath) {
            float y = lp(b);
            if (pass == 1) b = y;
        }
    SoundClip c;
    c.name = std::string(name);
    c.loops = true;
    c.base_hz = static_cast<float>(firing_hz);
    c.samples.resize(static_cast<size_t>(n));
    const double f = firing_hz;
    for (int i = 0; i < n; ++i) {
        const double cycles = f * i / n; // firings so far
        const int k = static_cast<int>(cycles);
        const float frac = static_cast<float>(cycles - k);
        const float a0 = amp[static_cast<size_t>(k % firing_hz)], a1 = amp[static_cast<size_t>((k + 1) % firing_hz)];
        const float a = a0 + (a1 - a0) * (0.5f - 0.5f * std::cos(kPi * frac));
        float x = 0;
        for (size_t h = 0; h < harm.size(); ++h) x += harm[h] * sine()(cycles * static_cast<double>(h + 1) + phase[h]);
        x = x * a + 0.45f * sine()(cycles * 0.5 + 0.2) + 0.2f * sine()(cycles * 1.5 + 0.7);
        const float pulse = std::pow(0.5f + 0.5f * std::cos(kTwoPi * frac), 3.0f);
        x += breath[static_cast<size_t>(i)] * (0.5f + 1.2f * brightness) * pulse;
        c.samples[static_cast<size_t>(i)] = std::tanh(0.9f * x);
    }
    remove_mean(c.samples, 1);
    normalise(c.samples, 0.6f);
    return c;
}

// ---------------------------------------------------------------- effects

SoundClip one_shot(std::string_view name, float seconds) {
    SoundClip c;
    c.name = std::string(name);
    c.samples.assign(static_cast<size_t>(frames_of(seconds)), 0.0f);
    return c;
}

// Struck metal: inharmonic partials dying at different rates over a short scrape of noise.
SoundClip metal_hit(std::string_view name, const std::array<float, 5>& partials, uint32_t seed) {
    SoundClip c = one_shot(name, 0.7f);
    Noise noise(seed);
    Svf f;
    f.set(1800, 0.6f);
    const std::array<float, 5> gains{1, 0.7f, 0.5f, 0.35f, 0.22f}, decays{0.28f, 0.18f, 0.12f, 0.08f, 0.05f};
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        float x = 0;
        for (size_t p = 0; p < partials.size(); ++p) x += gains[p] * sine()(partials[p] * ts) * std::exp(-ts / decays[p]);
        x += 1.2f * f(noise.next()).bp * std::exp(-ts / 0.025f);
        x += 0.6f * sine()(95.0 * ts) * std::exp(-ts / 0.06f); // the body's thump under the ring
        c.samples[i] = x;
    }
    finish_one_shot(c.samples, 0.8f);
    return c;
}

SoundClip barrier_hit(std::string_view name) {
    SoundClip c = one_shot(name, 0.8f);
    Noise noise(303);
    Svf low, grind;
    low.set(700, 0.7f);
    grind.set(2600, 2.5f);
    double ph = 0;
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        ph += (48 + 60 * std::exp(-ts / 0.05f)) / kSrF;
        float n0 = noise.next();
        float scrape = grind(n0).bp * (0.6f + 0.4f * sine()(31.0 * ts)) * std::exp(-ts / 0.22f);
        c.samples[i] = 1.1f * sine()(ph) * std::exp(-ts / 0.14f) + 1.4f * low(n0).lp * std::exp(-ts / 0.09f) + 0.8f * scrape;
    }
    finish_one_shot(c.samples, 0.85f);
    return c;
}

SoundClip explosion(std::string_view name) {
    SoundClip c = one_shot(name, 2.5f);
    Noise noise(404), sparks(405);
    Svf body;
    OnePoleLP rumble;
    rumble.set(120);
    double ph = 0;
    float crackle = 0;
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        if ((i & 31) == 0) body.set(180 + 3200 * std::exp(-ts / 0.35f), 0.6f);
        float n0 = noise.next();
        float x = body(n0).lp * 1.6f * (std::min(1.0f, ts / 0.004f)) * std::exp(-ts / 0.6f);
        ph += (32 + 55 * std::exp(-ts / 0.12f)) / kSrF;
        x += 0.9f * sine()(ph) * std::exp(-ts / 0.45f) + 2.0f * rumble(n0) * std::exp(-ts / 1.0f);
        if (ts < 1.4f && sparks.unit() < 0.0009f * (1.4f - ts)) crackle = 0.6f * sparks.next(); // debris
        crackle *= 0.995f;
        x += crackle * n0;
        c.samples[i] = x;
    }
    finish_one_shot(c.samples, 0.9f);
    return c;
}

// A turbo spool: a rising band of noise over a rising buzz.
SoundClip boost(std::string_view name) {
    SoundClip c = one_shot(name, 0.9f);
    Noise noise(505);
    Svf band;
    Saw buzz;
    OnePoleLP soft;
    soft.set(1800);
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        float rise = std::min(1.0f, ts / 0.55f);
        if ((i & 31) == 0) band.set(350 + 3200 * rise * rise, 2.0f);
        float e = envelope(ts, 0.04f, 0.55f, 0.35f);
        float x = band(noise.next()).bp * 1.3f + 0.35f * soft(buzz(110 + 220 * rise));
        c.samples[i] = x * e;
    }
    finish_one_shot(c.samples, 0.75f);
    return c;
}

// Air past the car on a lane change: a band of noise that sweeps up and back down.
SoundClip whoosh(std::string_view name) {
    SoundClip c = one_shot(name, 0.4f);
    Noise noise(606);
    Svf band;
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        float shape = std::sin(kPi * std::min(1.0f, ts / 0.4f));
        if ((i & 31) == 0) band.set(500 + 2200 * shape, 1.2f);
        c.samples[i] = band(noise.next()).bp * shape * shape;
    }
    finish_one_shot(c.samples, 0.6f);
    return c;
}

// The roar under the engine while boosting: rushing air and a low buzz, a second long and looped (the
// last fifth is faded into the first, so the seam does not click).
SoundClip boost_roar(std::string_view name) {
    const float loop = 1.0f, seam = 0.2f;
    SoundClip c = one_shot(name, loop + seam);
    Noise noise(707);
    Svf band;
    band.set(900, 0.8f);
    Saw buzz;
    OnePoleLP soft;
    soft.set(700);
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        float wobble = 1 + 0.08f * std::sin(2 * kPi * 3 * ts);
        c.samples[i] = band(noise.next()).bp * 0.9f * wobble + 0.3f * soft(buzz(82));
    }
    const size_t n = static_cast<size_t>(static_cast<float>(c.samples.size()) * loop / (loop + seam));
    const size_t fade = c.samples.size() - n;
    for (size_t i = 0; i < fade; ++i) {
        float k = static_cast<float>(i) / static_cast<float>(fade);
        c.samples[i] = c.samples[i] * k + c.samples[n + i] * (1 - k);
    }
    c.samples.resize(n);
    c.loops = true;
    float peak = 0;
    for (float s : c.samples) peak = std::max(peak, std::fabs(s));
    if (peak > 0)
        for (float& s : c.samples) s *= 0.7f / peak;
    return c;
}

// Two quick bright notes, the second a fourth up.
SoundClip coin(std::string_view name) {
    SoundClip c = one_shot(name, 0.4f);
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        bool second = ts >= 0.07f;
        double hz = second ? midi_hz(88) : midi_hz(83);
        float local = second ? ts - 0.07f : ts;
        float e = second ? std::exp(-local / 0.11f) : 1.0f;
        double ph = hz * local;
        float x = sine()(ph) + 0.3f * sine()(3 * ph) + 0.15f * sine()(5 * ph); // a soft square
        c.samples[i] = x * e * std::min(1.0f, local / 0.002f);
    }
    finish_one_shot(c.samples, 0.6f);
    return c;
}

// A rising sparkle of four bell notes on an E major chord.
SoundClip gem(std::string_view name) {
    SoundClip c = one_shot(name, 0.8f);
    const std::array<float, 4> notes{88, 92, 95, 100};
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        float x = 0;
        for (size_t k = 0; k < notes.size(); ++k) {
            float local = ts - 0.055f * static_cast<float>(k);
            if (local < 0) continue;
            double ph = midi_hz(notes[k]) * local;
            x += (sine()(ph) + 0.25f * sine()(2.76 * ph) * std::exp(-local / 0.05f)) * std::exp(-local / 0.22f) *
                 std::min(1.0f, local / 0.002f) * (1 + 0.15f * sine()(6.0 * local));
        }
        c.samples[i] = x;
    }
    finish_one_shot(c.samples, 0.6f);
    return c;
}

// A near miss: a quick upward zip with a bright ping at its top, short enough to sit on a lane change.
SoundClip near_miss(std::string_view name) {
    SoundClip c = one_shot(name, 0.3f);
    Noise noise(808);
    Svf band;
    double ph = 0;
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        float rise = std::min(1.0f, ts / 0.09f);
        ph += (700.0 + 1500.0 * rise * rise) / kSr;
        float zip = sine()(ph) * envelope(ts, 0.004f, 0.09f, 0.05f);
        float local = ts - 0.08f;
        float ping = local < 0 ? 0.0f : sine()(midi_hz(96) * local) * std::exp(-local / 0.06f) * std::min(1.0f, local / 0.002f);
        if ((i & 31) == 0) band.set(1500 + 3000 * rise, 1.5f);
        float air = band(noise.next()).bp * envelope(ts, 0.01f, 0.1f, 0.06f);
        c.samples[i] = 0.55f * zip + 0.5f * ping + 0.4f * air;
    }
    finish_one_shot(c.samples, 0.55f);
    return c;
}

// A car horn: two detuned buzzing tones a third apart (or, for the air horn, a low chord of three), soft at
// the edges, with a short second blast.
SoundClip horn(std::string_view name, const std::array<float, 3>& notes, int voices) {
    SoundClip c = one_shot(name, 0.62f);
    Saw saw[3];
    OnePoleLP soft;
    soft.set(voices > 2 ? 1400 : 2400);
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        // Two blasts: 0 to 0.22 s and 0.3 to 0.6 s.
        float e = envelope(ts, 0.012f, 0.19f, 0.02f) + envelope(ts - 0.3f, 0.012f, 0.26f, 0.04f);
        float x = 0;
        for (int k = 0; k < voices; ++k) x += saw[k](midi_hz(notes[static_cast<size_t>(k)]) * (1 + 0.002f * static_cast<float>(k)));
        c.samples[i] = soft(x / static_cast<float>(voices)) * e;
    }
    finish_one_shot(c.samples, 0.6f);
    return c;
}

SoundClip ui_click(std::string_view name) {
    SoundClip c = one_shot(name, 0.06f);
    Noise noise(707);
    for (size_t i = 0; i < c.samples.size(); ++i) {
        float ts = seconds_of(static_cast<long>(i));
        c.samples[i] = sine()(1900.0 * ts) * std::exp(-ts / 0.008f) + 0.3f * noise.next() * std::exp(-ts / 0.0015f);
    }
    finish_one_shot(c.samples, 0.5f);
    return c;
}

constexpr std::array<std::string_view, 19> kNames{
    "music_menu", "music_drive", "music_over", "engine_idle", "engine_mid", "engine_high", "hit_metal_1", "hit_metal_2",
    "hit_barrier", "explosion", "boost", "boost_roar", "whoosh", "coin", "gem", "ui_click", "near_miss", "horn", "horn_air"};

} // namespace

std::span<const std::string_view> SoundSynth::clip_names() { return kNames; }

namespace {

// A short clip: made whole in the first step.
SoundSynth::Steps at_once(std::function<SoundClip()> make, SoundClip& out) {
    out = make();
    co_return;
}

} // namespace

SoundSynth::Steps SoundSynth::steps(std::string_view name, SoundClip& out) {
    if (name == "music_menu") return music_menu(name, out);
    if (name == "music_drive") return music_drive(name, out);
    if (name == "music_over") return music_over(name, out);
    // The rest are short: each is made whole in its first step.
    if (name == "engine_idle") return at_once([name] { return engine_clip(name, 30, 0.1f, 11); }, out);
    if (name == "engine_mid") return at_once([name] { return engine_clip(name, 56, 0.45f, 12); }, out);
    if (name == "engine_high") return at_once([name] { return engine_clip(name, 90, 0.8f, 13); }, out);
    if (name == "hit_metal_1") return at_once([name] { return metal_hit(name, {523, 1247, 1913, 2741, 3650}, 21); }, out);
    if (name == "hit_metal_2") return at_once([name] { return metal_hit(name, {415, 987, 1598, 2389, 3110}, 22); }, out);
    if (name == "hit_barrier") return at_once([name] { return barrier_hit(name); }, out);
    if (name == "explosion") return at_once([name] { return explosion(name); }, out);
    if (name == "boost") return at_once([name] { return boost(name); }, out);
    if (name == "boost_roar") return at_once([name] { return boost_roar(name); }, out);
    if (name == "whoosh") return at_once([name] { return whoosh(name); }, out);
    if (name == "near_miss") return at_once([name] { return near_miss(name); }, out);
    if (name == "coin") return at_once([name] { return coin(name); }, out);
    if (name == "gem") return at_once([name] { return gem(name); }, out);
    if (name == "ui_click") return at_once([name] { return ui_click(name); }, out);
    if (name == "horn") return at_once([name] { return horn(name, {71, 74, 0}, 2); }, out);
    if (name == "horn_air") return at_once([name] { return horn(name, {50, 54, 57}, 3); }, out);
    return Steps();
}

bool SoundSynth::make(std::string_view name, SoundClip& out) {
    Steps s = steps(name, out);
    if (!s.known()) return false;
    while (!s.step()) {
    }
    return true;
}

// The music loops are most of the work; each gets a thread of its own while this one makes the rest.
// Every clip depends only on its own name, so the threads change nothing in the samples.
std::vector<SoundClip> SoundSynth::make_all() {
    std::vector<SoundClip> clips(kNames.size());
    std::vector<std::thread> music;
    for (size_t i = 0; i < kNames.size(); ++i) {
#ifdef __EMSCRIPTEN__
        make(kNames[i], clips[i]); // a page without threads makes them one after the other
#else
        if (kNames[i].starts_with("music_"))
            music.emplace_back([&clips, i] { make(kNames[i], clips[i]); });
        else
            make(kNames[i], clips[i]);
#endif
    }
    for (std::thread& t : music) t.join();
    return clips;
}

} // namespace plat
