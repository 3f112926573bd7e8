// The mixer against small scenes: what the audio model says is what comes out of render(). Levels,
// pitch and which music is heard are measured from the samples.
#include "app/game.h"
#include "engine/audio_blender.h"
#include "engine/audio_listener.h"
#include "engine/audio_source.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui_system.h"
#include "platform/audio_mixer.h"
#include "platform/sdl_audio.h"
#include "platform/sound_synth.h"
#include "platform/wav_writer.h"

#include "process_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using plat::AudioMixer;
using plat::SoundClip;

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 800; // samples of one 1/60 s frame

const std::vector<SoundClip>& game_clips() {
    static const std::vector<SoundClip> clips = plat::SoundSynth::make_all();
    return clips;
}

// A stereo loop of one steady tone, a second long: easy to tell apart from another by its frequency.
SoundClip tone(const char* name, int hz, float level = 0.5f) {
    SoundClip c;
    c.name = name;
    c.channels = 2;
    c.loops = true;
    for (int i = 0; i < kRate; ++i) {
        float x = level * std::sin(6.283185307f * static_cast<float>(hz) * static_cast<float>(i) / kRate);
        c.samples.push_back(x);
        c.samples.push_back(x);
    }
    return c;
}

float rms(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    if (to <= from) return 0;
    double sq = 0;
    for (size_t i = from; i < to; ++i) sq += static_cast<double>(s[i]) * s[i];
    return static_cast<float>(std::sqrt(sq / static_cast<double>(to - from)));
}

float peak(const std::vector<float>& s) {
    float p = 0;
    for (float x : s) p = std::max(p, std::fabs(x));
    return p;
}

// Amplitude of one frequency in the left channel of the last `frames` frames (Goertzel).
float level_at(const std::vector<float>& s, float hz, size_t frames) {
    const size_t n = std::min(frames, s.size() / 2), first = s.size() / 2 - n;
    const double w = 2 * 3.14159265358979 * hz / kRate, k = 2 * std::cos(w);
    double a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        double x = s[2 * (first + i)];
        double y = x + k * a - b;
        b = a;
        a = y;
    }
    return static_cast<float>(2 * std::sqrt(a * a + b * b - k * a * b) / static_cast<double>(n));
}

// Fundamental of the left channel of the last `frames` frames, from the autocorrelation: the shortest
// period whose match is nearly as good as the best one (so a strong half-order rumble does not pass for
// the firing rate).
float fundamental(const std::vector<float>& s, size_t frames) {
    const size_t n = std::min(frames, s.size() / 2), first = s.size() / 2 - n;
    auto x = [&](size_t i) { return static_cast<double>(s[2 * (first + i)]); };
    const int min_lag = kRate / 400, max_lag = kRate / 15;
    std::vector<double> r(static_cast<size_t>(max_lag) + 1);
    double best = 0;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        double sum = 0, e1 = 0, e2 = 0;
        for (size_t i = 0; i + static_cast<size_t>(lag) < n; ++i) {
            sum += x(i) * x(i + static_cast<size_t>(lag));
            e1 += x(i) * x(i);
            e2 += x(i + static_cast<size_t>(lag)) * x(i + static_cast<size_t>(lag));
        }
        r[static_cast<size_t>(lag)] = sum / std::sqrt(e1 * e2 + 1e-12);
        best = std::max(best, r[static_cast<size_t>(lag)]);
    }
    for (int lag = min_lag + 1; lag < max_lag; ++lag) {
        double v = r[static_cast<size_t>(lag)];
        if (v >= 0.85 * best && v >= r[static_cast<size_t>(lag) - 1] && v >= r[static_cast<size_t>(lag) + 1])
            return static_cast<float>(kRate) / static_cast<float>(lag);
    }
    return 0;
}

class MixerTest : public ::testing::Test {
protected:
    explicit MixerTest(std::vector<SoundClip> clips = game_clips()) : mixer(std::move(clips), kRate) {
        reset_process_state();
        scene.make_current();
        eng::Log::set_console(false);
        eng::Log::clear();
    }
    ~MixerTest() override { reset_process_state(); }
    void load(const char* text) {
        std::string error;
        ASSERT_TRUE(scene.load_json(eng::json::parse(text), "audio.json", &error)) << error;
    }
    // Frames of 1/60 s, each synced and rendered as the window's loop does; returns the samples.
    std::vector<float> play(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * kFrame * 2);
        for (int i = 0; i < frames; ++i) {
            scene.frame(1.0f / 60);
            mixer.sync(scene);
            mixer.render(out.data() + static_cast<size_t>(i) * kFrame * 2, kFrame);
        }
        return out;
    }
    eng::AudioSource* source(const char* path) { return scene.find(path)->get_component<eng::AudioSource>(); }

    eng::Scene scene;
    AudioMixer mixer;
};

TEST_F(MixerTest, APlayingSourceIsHeardAndTheGlobalPauseHoldsItWhereItWas) {
    load(R"({"objects": [{"name": "Coin", "components": [{"type": "AudioSource", "fields": {"clip": "coin"}}]}]})");
    EXPECT_EQ(rms(play(3)), 0) << "nothing plays before Play";
    source("Coin")->play();
    EXPECT_GT(rms(play(6)), 0.05f);

    eng::AudioListener::pause = true;
    play(2); // the hold fades in a block rather than cutting
    EXPECT_EQ(peak(play(60)), 0) << "a second of pause is silence";
    eng::AudioListener::pause = false;
    // The 0.4 s coin was 0.1 s in when paused: what is left of it plays after the pause.
    std::vector<float> after = play(30);
    EXPECT_GT(rms(after, 0, 2 * kFrame * 6), 0.01f);
    EXPECT_EQ(peak(std::vector<float>(after.end() - 2 * kFrame * 6, after.end())), 0) << "and then it has ended";

    // The source still counts as playing (its length is unknown to the scene); Play starts it over.
    source("Coin")->play();
    EXPECT_GT(rms(play(6)), 0.05f);
    eng::AudioListener::volume = 0;
    play(2); // a block of ramp, and the limiter's millisecond of look-ahead behind it
    EXPECT_EQ(peak(play(3)), 0) << "master volume 0";
}

// A sound is placed across the road by where its object lies beside the camera (a lane to the right is
// louder on the right), as far as the pan's width and no further; the player's effects volume scales the
// effects, and the scene's global volume (the pause's mute) silences them while the music only ducks.
TEST_F(MixerTest, SoundsSitByTheirLaneAndFollowTheVolumesAndTheDuck) {
    load(R"({"objects": [
      {"name": "Cam", "tag": "MainCamera", "position": [0, 0, -10], "components": [{"type": "Camera"}]},
      {"name": "Loop", "components": [{"type": "AudioSource", "fields": {"clip": "engine_mid", "loop": true}}]},
      {"name": "Music", "components": [{"type": "AudioBlender", "fields": {"sequences": [
        {"name": "Music", "duration": 120, "loop": true, "clips": ["music_menu", "music_drive", "music_over"], "playing": true}]}}]}]})");
    auto sides = [](const std::vector<float>& v) {
        double l = 0, r = 0;
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
            l += static_cast<double>(v[i]) * v[i];
            r += static_cast<double>(v[i + 1]) * v[i + 1];
        }
        return std::pair<double, double>{std::sqrt(l), std::sqrt(r)};
    };
    scene.find("Music")->set_active(false);
    source("Loop")->play();
    struct Case {
        const char* name;
        float x;
        float ratio; // right over left
    };
    const float w = mixer.pan_width;
    auto ratio_of = [](float pan) {
        float a = (pan + 1) * 0.7853982f;
        return std::tan(a);
    };
    const Case cases[] = {{"Middle", 0, 1}, {"OneLaneRight", 1, ratio_of(mixer.pan_per_unit)},
                          {"OneLaneLeft", -1, 1 / ratio_of(mixer.pan_per_unit)},
                          {"AtTheWidth", w / mixer.pan_per_unit, ratio_of(w)},
                          {"FarPastIt", 10, ratio_of(w)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.find("Loop")->set_position({c.x, 0, 0});
        play(3);
        auto [l, r] = sides(play(20));
        EXPECT_NEAR(r / l, c.ratio, 0.02 * c.ratio);
    }
    scene.find("Loop")->set_position({0, 0, 0});
    play(3);
    float full = rms(play(20));
    mixer.set_levels(1, 0.5f, 1);
    play(3);
    EXPECT_NEAR(rms(play(20)) / full, 0.5f, 0.03f);
    // The pause's mute: the effects go; the music, ducked, stays.
    mixer.set_levels(1, 1, 0.3f);
    source("Loop")->stop();
    scene.find("Music")->set_active(true);
    play(90);
    float music = rms(play(30));
    eng::AudioListener::volume = 0;
    play(3);
    float muted = rms(play(30));
    EXPECT_GT(music, 0.005f);
    EXPECT_NEAR(muted / music, 1, 0.3) << "the global volume does not mute the music";
    mixer.set_levels(1, 1, 1);
    play(3);
    EXPECT_GT(rms(play(30)) / music, 2) << "undocked it comes back up (the music's own swell aside)";
}

TEST_F(MixerTest, SourcesFollowTheirVolumeStopAndLoop) {
    load(R"({"objects": [
      {"name": "Loud", "components": [{"type": "AudioSource", "fields": {"clip": "engine_mid", "loop": true}}]},
      {"name": "Soft", "components": [{"type": "AudioSource", "fields": {"clip": "engine_mid", "loop": true, "volume": 0.25}}]},
      {"name": "Typo", "components": [{"type": "AudioSource", "fields": {"clip": "engine_turbo", "play_on_awake": true}}]}]})");
    source("Loud")->play();
    float loud = rms(play(120), 2 * kFrame * 60); // two seconds: past the end of the one-second loop
    source("Loud")->stop();
    source("Soft")->play();
    play(2);
    float soft = rms(play(30));
    EXPECT_GT(loud, 0.05f);
    EXPECT_NEAR(soft / loud, 0.25f, 0.03f);
    source("Soft")->object()->set_active(false);
    play(2);
    EXPECT_EQ(peak(play(3)), 0);
    EXPECT_EQ(eng::Log::count("No sound named 'engine_turbo'; it stays silent"), 1u) << "once, not every frame";
}

// The car sets the engine sequence's position from its speed (a quarter of the way at top speed); the
// mixer turns that into a firing rate that rises with it.
TEST_F(MixerTest, EnginePitchRisesWithTheSpeedThePositionShows) {
    load(R"({"objects": [{"name": "Engine", "components": [{"type": "AudioBlender", "fields": {"sequences": [
      {"name": "Run", "duration": 8, "loop": true, "clips": ["engine_idle", "engine_mid", "engine_high"], "playing": true}]}}]}]})");
    auto* blender = scene.find("Engine")->get_component<eng::AudioBlender>();
    std::vector<float> pitch;
    for (float speed : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        std::vector<float> out;
        for (int i = 0; i < 30; ++i) {
            blender->set_normalized_position(0, speed * 0.25f);
            std::vector<float> f = play(1);
            out.insert(out.end(), f.begin(), f.end());
        }
        pitch.push_back(fundamental(out, kRate / 5));
    }
    for (size_t i = 1; i < pitch.size(); ++i) EXPECT_GT(pitch[i], pitch[i - 1] * 1.1f) << "step " << i;
    // The sound repeats once a crank turn, two firings: half the 30 Hz firing rate of the idle loop.
    EXPECT_NEAR(pitch.front(), 15, 1.5f);
    EXPECT_NEAR(pitch.back() / pitch.front(), mixer.engine_pitch_range, 0.3f);

    blender->stop(0); // the wreck: no engine
    play(6);
    EXPECT_EQ(peak(play(3)), 0);
}

class MusicTest : public MixerTest {
protected:
    MusicTest() : MixerTest({tone("music_menu", 200), tone("music_drive", 300), tone("music_over", 500)}) {}
    void SetUp() override {
        load(R"({"objects": [{"name": "Music", "components": [{"type": "AudioBlender", "fields": {"sequences": [
          {"name": "Music", "duration": 120, "loop": true, "clips": ["music_menu", "music_drive", "music_over"],
           "playing": true}]}}]}]})");
        blender = scene.find("Music")->get_component<eng::AudioBlender>();
    }
    // What the game's blend does: the position moves toward `to` at 20 s of music a second, frame by frame.
    std::vector<float> blend_to(float to) {
        std::vector<float> out;
        float t = blender->time_position(0);
        do {
            t = t < to ? std::min(to, t + 20.0f / 60) : to;
            blender->set_time_position(0, t);
            std::vector<float> f = play(1);
            out.insert(out.end(), f.begin(), f.end());
        } while (t != to);
        return out;
    }
    // Which part is heard: the tone that stands out over the last half second.
    int heard(const std::vector<float>& s) {
        const float a = level_at(s, 200, kRate / 2), b = level_at(s, 300, kRate / 2), c = level_at(s, 500, kRate / 2);
        if (a > 4 * std::max(b, c)) return 0;
        if (b > 4 * std::max(a, c)) return 1;
        if (c > 4 * std::max(a, b)) return 2;
        return -1;
    }
    eng::AudioBlender* blender = nullptr;
};

TEST_F(MusicTest, ThePartTheGameMovesToIsHeardAndPlainPlaybackStaysInIt) {
    EXPECT_EQ(heard(play(60)), 0) << "menu at the start";
    EXPECT_EQ(heard(play(60 * 50)), 0) << "50 s in the menu: playback passed 40 s, but the menu music stays";

    blend_to(0); // back to the top from 52 s: a jump, still the menu
    std::vector<float> sweep = blend_to(40);
    std::vector<float> fade = play(static_cast<int>(mixer.music_crossfade * 60 / 2));
    EXPECT_GT(level_at(fade, 200, kFrame * 6), 0.02f) << "half-way through the cross-fade both are heard";
    EXPECT_GT(level_at(fade, 300, kFrame * 6), 0.02f);
    EXPECT_EQ(heard(play(90)), 1) << "drive";
    EXPECT_EQ(heard(play(60 * 45)), 1) << "a long run does not drift into the game-over part";

    blend_to(100);
    EXPECT_EQ(heard(play(120)), 2) << "game over";
    blender->stop(0); // the Music setting off
    play(30);
    EXPECT_EQ(peak(play(10)), 0);
    blender->play(0); // on again: from the top of the track
    EXPECT_EQ(heard(play(60)), 0);
}

TEST_F(MusicTest, ACrossFadeKeepsTheLoudnessSteady) {
    play(30);
    const float before = rms(play(30));
    blender->set_time_position(0, 40);
    std::vector<float> fade = play(static_cast<int>(mixer.music_crossfade * 60) + 10);
    for (size_t f = 0; f + kFrame * 6 <= fade.size() / 2; f += kFrame * 6) {
        float r = rms(fade, 2 * f, 2 * (f + kFrame * 6));
        EXPECT_GT(r, before * 0.8f) << "at frame " << f;
        EXPECT_LT(r, before * 1.25f) << "at frame " << f;
    }
}

TEST_F(MixerTest, TheLimiterKeepsAPileOfLoudSoundsUnderFullScale) {
    std::string objects;
    const char* clips[] = {"explosion", "hit_metal_1", "hit_metal_2", "hit_barrier", "boost", "coin", "gem", "music_drive"};
    for (int i = 0; i < 40; ++i)
        objects += std::string(i ? "," : "") + R"({"name": "S)" + std::to_string(i) + R"(", "components": [{"type":
          "AudioSource", "fields": {"clip": ")" + clips[i % 8] + R"(", "loop": true, "play_on_awake": true}}]})";
    load(("{\"objects\": [" + objects + "]}").c_str());
    std::vector<float> out = play(120);
    EXPECT_LT(peak(out), mixer.limiter_ceiling + 0.01f);
    EXPECT_LT(mixer.peak(), 1.0f);
    EXPECT_LT(mixer.limiter_gain(), 0.5f) << "it had work to do";
    EXPECT_GT(rms(out), 0.2f) << "and the mix is still loud, not ducked to nothing";
}

// Around the ceiling itself: a mix that would peak just under it passes untouched, one that would peak
// just over it (or well over) comes out at the ceiling, not above it and not squashed far below.
TEST_F(MixerTest, TheLimiterHoldsPeaksAtItsCeilingFromJustUnderToWellOver) {
    std::string objects;
    for (int i = 0; i < 4; ++i) // four coins in step add up to four times one coin
        objects += std::string(i ? "," : "") + R"({"name": "C)" + std::to_string(i) +
                   R"(", "components": [{"type": "AudioSource", "fields": {"clip": "coin"}}]})";
    load(("{\"objects\": [" + objects + "]}").c_str());
    float least_gain = 1;
    // Half a second of the four coins at `volume`, then silence long enough for the limiter to let go.
    auto sound = [&](float volume) {
        for (int i = 0; i < 4; ++i) {
            eng::AudioSource* s = source(("C" + std::to_string(i)).c_str());
            s->set_volume(volume);
            s->play();
        }
        std::vector<float> out(static_cast<size_t>(30) * kFrame * 2);
        least_gain = 1;
        for (int f = 0; f < 30; ++f) {
            scene.frame(1.0f / 60);
            mixer.sync(scene);
            mixer.render(out.data() + static_cast<size_t>(f) * kFrame * 2, kFrame);
            least_gain = std::min(least_gain, mixer.limiter_gain());
        }
        for (int i = 0; i < 4; ++i) source(("C" + std::to_string(i)).c_str())->stop();
        play(90);
        return out;
    };
    const float ceiling = mixer.limiter_ceiling;
    const float unit = peak(sound(0.1f)) / 0.1f; // the mix's peak per unit of volume, measured under the ceiling
    ASSERT_EQ(least_gain, 1.0f);
    ASSERT_GT(unit, 1.5f * ceiling) << "full volume must reach well over the ceiling";
    for (float over : {0.97f, 1.03f, 1.5f}) {
        SCOPED_TRACE(over);
        std::vector<float> out = sound(over * ceiling / unit);
        if (over < 1) {
            EXPECT_EQ(least_gain, 1.0f) << "under the ceiling nothing is touched";
            EXPECT_NEAR(peak(out), over * ceiling, 0.01f);
        } else {
            EXPECT_LT(least_gain, 1.0f);
            EXPECT_LE(peak(out), ceiling + 0.001f);
            EXPECT_GT(peak(out), ceiling * 0.97f) << "held at the ceiling, not pushed far under it";
        }
    }
}

TEST_F(MixerTest, AQuietMixPassesTheLimiterUntouched) {
    load(R"({"objects": [{"name": "Coin", "components": [{"type": "AudioSource", "fields": {"clip": "coin", "volume": 0.5}}]}]})");
    source("Coin")->play();
    std::vector<float> out = play(20);
    EXPECT_EQ(mixer.limiter_gain(), 1.0f);
    const float clip_peak = peak(mixer.clip("coin")->samples);
    EXPECT_NEAR(peak(out), clip_peak * 0.5f * mixer.master_gain, 0.02f);
}

TEST_F(MixerTest, HeadlessFramesAreWholeSamplesWrittenToAWav) {
    const auto dir = std::filesystem::temp_directory_path() / ("swerve_audio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run.wav").string();
    load(R"({"objects": [{"name": "Engine", "components": [{"type": "AudioSource", "fields": {"clip": "engine_idle", "loop": true, "play_on_awake": true}}]}]})");
    plat::WavWriter wav;
    ASSERT_TRUE(wav.open(path, kRate));
    for (int i = 0; i < 600; ++i) {
        scene.frame(1.0f / 60);
        mixer.sync(scene);
        ASSERT_EQ(mixer.render_frame_seconds(1.0f / 60, wav), kFrame) << "frame " << i;
    }
    int odd = 0;
    for (int i = 0; i < 144; ++i) odd += mixer.render_frame_seconds(1.0 / 144, wav); // 333.33 a frame
    EXPECT_EQ(odd, kRate);
    EXPECT_TRUE(std::filesystem::exists(path + ".part"));
    EXPECT_FALSE(std::filesystem::exists(path)) << "not under its name until complete";
    ASSERT_TRUE(wav.close());
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    EXPECT_EQ(std::filesystem::file_size(path), 44u + (600u * kFrame + kRate) * 4u);
    std::ifstream in(path, std::ios::binary);
    char head[44];
    in.read(head, 44);
    EXPECT_EQ(std::string(head, 4), "RIFF");
    EXPECT_EQ(std::string(head + 8, 8), "WAVEfmt ");
    std::vector<int16_t> pcm(4800);
    in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 3000) << "the engine is in the file";

    plat::WavWriter bad;
    EXPECT_FALSE(bad.open((dir / "no_such_dir" / "x.wav").string(), kRate));
    EXPECT_EQ(eng::Log::lines().size(), 1u);
    std::filesystem::remove_all(dir);
}

// The browser makes the clips between frames. A slice of no time still makes a step (a song takes many);
// the mixer stays silent (follows nothing) until the last clip is made; the clips are the ones made at
// once, in order.
TEST(MixerSlicesTest, ClipsMadeInSlicesAreTheClipsMadeAtOnce) {
    AudioMixer m(kRate, AudioMixer::Synthesis::InSlices);
    const size_t n = plat::SoundSynth::clip_names().size();
    eng::Scene scene;
    std::vector<float> out(kFrame * 2, 1.0f);
    size_t calls = 0;
    while (!m.make_some(0)) {
        ++calls;
        m.sync(scene);
        m.render(out.data(), kFrame);
        ASSERT_EQ(peak(out), 0.0f) << "after slice " << calls;
        ASSERT_LT(calls, 100000u);
    }
    EXPECT_GT(calls, 3 * n); // the songs came in many steps, not a clip a call
    EXPECT_TRUE(m.ready());
    EXPECT_TRUE(m.make_some(0)); // nothing left to make
    const std::vector<SoundClip>& want = game_clips();
    ASSERT_EQ(m.clips().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(m.clips()[i].name, want[i].name);
        EXPECT_TRUE(m.clips()[i].samples == want[i].samples) << want[i].name;
    }
}

// Asked for its clips halfway, a mixer that makes them in slices makes the rest there and then; made
// any other way, it has nothing to make in slices.
TEST(MixerSlicesTest, AskingForTheClipsMakesTheRestAndOtherWaysHaveNoSlices) {
    AudioMixer sliced(kRate, AudioMixer::Synthesis::InSlices);
    EXPECT_FALSE(sliced.make_some(0));
    EXPECT_EQ(sliced.clips().size(), plat::SoundSynth::clip_names().size());
    EXPECT_TRUE(sliced.ready());
    EXPECT_FALSE(sliced.clips().back().samples.empty());
    AudioMixer given(std::vector<SoundClip>{tone("a", 440)}, kRate);
    EXPECT_TRUE(given.make_some(0));
    EXPECT_EQ(given.clips().size(), 1u);
}

// SDL is told which driver to use: one that does not exist stands for a machine with no sound device,
// and the dummy driver for one with a device nobody hears.
TEST_F(MixerTest, WithoutADeviceTheGameGoesOnSilentAfterOneLine) {
    ::setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    plat::SdlAudio audio(mixer);
    EXPECT_FALSE(audio.open());
    EXPECT_FALSE(audio.is_open());
    EXPECT_EQ(eng::Log::lines().size(), 1u);
    EXPECT_EQ(eng::Log::lines()[0].level, eng::LogLevel::Warning);
    ::unsetenv("SDL_AUDIODRIVER");
}

TEST_F(MixerTest, AnOpenDeviceIsFedByTheMixer) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    plat::SdlAudio audio(mixer);
    ASSERT_TRUE(audio.open(44100, 512));
    EXPECT_EQ(mixer.output_rate(), audio.device_rate());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (mixer.frames_rendered() < 4096 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(mixer.frames_rendered(), 4096);
    audio.close();
    EXPECT_FALSE(audio.is_open());
    ::unsetenv("SDL_AUDIODRIVER");
}

} // namespace

// The real level, headless, as the window will play it: the mixer synced after every frame. With the
// music switched off only the player's engine is heard, and its pitch climbs as the car gets up to speed
// after Play.
class LevelSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Log::set_console(false);
        dir_ = std::filesystem::temp_directory_path() / ("swerve-level-sound-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        swerve::Options o;
        o.headless = true;
        o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
        o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
        o.data_dir = dir_.string();
        game_ = std::make_unique<swerve::Game>(o);
        std::string error;
        ASSERT_TRUE(game_->start(&error)) << error;
    }
    void TearDown() override {
        if (game_) game_->quit();
        game_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::vector<float> play(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * kFrame * 2);
        for (int i = 0; i < frames; ++i) {
            game_->frame();
            mixer_.sync(game_->scene());
            mixer_.render(out.data() + static_cast<size_t>(i) * kFrame * 2, kFrame);
        }
        return out;
    }
    std::unique_ptr<swerve::Game> game_;
    AudioMixer mixer_{game_clips(), kRate};
    std::filesystem::path dir_;
};

TEST_F(LevelSoundTest, MenuMusicThenAnEngineThatRisesWithSpeed) {
    EXPECT_GT(rms(play(120)), 0.02f) << "the menu has music";
    auto* music = game_->scene().find("Managers/Music")->get_component<eng::AudioBlender>();
    music->stop(0);
    play(30);
    EXPECT_LT(rms(play(30)), 1e-4f) << "the menu has nothing else";

    std::string why;
    ASSERT_TRUE(game_->scene().ensure_system<eng::UISystem>().press(game_->scene().find("UI/MM/Play"), &why)) << why;
    std::vector<float> pitch;
    for (int window = 0; window < 6; ++window) pitch.push_back(fundamental(play(45), kRate / 4));
    for (size_t i = 1; i < pitch.size(); ++i) EXPECT_GE(pitch[i], pitch[i - 1] * 0.97f) << "window " << i;
    EXPECT_GT(pitch.back(), pitch.front() * 1.5f);
    EXPECT_LT(mixer_.peak(), 1.0f);
}

// A run left to itself: menu music, Play, the drive music and the engine, a crash into the traffic (hits,
// the explosion), the game-over music. With SWERVE_CLIP_WAV_DIR set the whole of it is written to
// level_run.wav there, to listen to.
TEST_F(LevelSoundTest, ARunThatEndsInACrashStaysUnderFullScale) {
    const char* dir = std::getenv("SWERVE_CLIP_WAV_DIR");
    plat::WavWriter wav;
    if (dir) {
        ASSERT_TRUE(wav.open(std::string(dir) + "/level_run.wav", kRate));
    }
    auto record = [&](int frames) {
        std::vector<float> s = play(frames);
        wav.write(s.data(), frames * kFrame);
        return s;
    };
    record(180);
    std::string why;
    ASSERT_TRUE(game_->scene().ensure_system<eng::UISystem>().press(game_->scene().find("UI/MM/Play"), &why)) << why;
    float loudest = 0;
    bool crashed = false;
    for (int second = 0; second < 40 && !crashed; ++second) {
        loudest = std::max(loudest, peak(record(60)));
        crashed = game_->scene().find("UI/GG")->active_in_hierarchy();
    }
    EXPECT_TRUE(crashed) << "no steering: the car runs into the traffic";
    loudest = std::max(loudest, peak(record(300)));
    EXPECT_LT(loudest, 1.0f);
    EXPECT_GT(loudest, 0.3f);
    if (dir) {
        EXPECT_TRUE(wav.close());
    }
}
