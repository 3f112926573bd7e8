// `--audio-out` of a scripted run holds the game's sound cues: the real binary plays a run (the menu's
// Play press, a lane change, a boost with its roar over the engine, a near miss, coins and a gem picked
// up, the crash), and each cue its cue list says started is found in the WAV's samples at that frame, at
// the level of the synthesised clip in them. Under the pause the music goes down but plays on.
#include "app/game.h"
#include "platform/sound_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The run: seed 23 drives lane 1 through coins and a gem into a car.
constexpr const char* kScript = R"(#options: --seed 23
frames 2
click UI/MM/Play
wait 4.5
key down D
key up D
wait 1
key down Up
wait 1
call Managers/NearMiss NearMiss Near_Miss
key up Up
within 40 expect Gem > 10
within 60 expect-field Police PlayerController isDirty == true
wait 1.5
)";

// Mono samples of a 16-bit stereo WAV as the game writes it.
std::vector<float> read_wav_mono(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            size_t frames = std::min<size_t>(size, bytes.size() - at - 8) / 4;
            out.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                int16_t l = 0, r = 0;
                std::memcpy(&l, &bytes[at + 8 + 4 * i], 2);
                std::memcpy(&r, &bytes[at + 8 + 4 * i + 2], 2);
                out[i] = (static_cast<float>(l) + static_cast<float>(r)) / 65536.0f;
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// How loud the clip's opening (or the part `into` frames in) is in the samples from `frame` on: the least-squares gain of the clip
// against them (the music and the engine under it are no likeness of the clip and add next to nothing),
// the best over a few milliseconds of lag (the limiter looks ahead, the voice fades in).
float level_of(const std::vector<float>& wav, int64_t frame, const plat::SoundClip& clip, int into = 0) {
    const int n = std::min(clip.frames() - into, 48000 / 8);
    float best = 0;
    for (int lag = 0; lag <= 240; lag += 2) {
        double sc = 0, cc = 0;
        for (int i = 0; i < n; ++i) {
            size_t at = static_cast<size_t>(frame + lag + i);
            if (at >= wav.size()) break;
            float c = clip.samples[static_cast<size_t>((into + i) * clip.channels)];
            sc += wav[at] * c;
            cc += c * c;
        }
        if (cc > 0) best = std::max(best, static_cast<float>(sc / cc));
    }
    return best;
}

TEST(AudioOut, EveryCueOfAScriptedRunIsInItsSamples) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    auto dir = std::filesystem::temp_directory_path() / ("swerve-audio-out-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string script = (dir / "run.script").string(), wav = (dir / "run.wav").string();
    std::ofstream(script) << kScript;
    std::string cmd = std::string(bin) + " --headless --quiet --data-dir " + (dir / "data").string() + " --script " +
                      script + " --audio-out " + wav;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    std::map<std::string, int64_t> first; // clip -> the frame it first started at
    std::ifstream cues(swerve::cue_list_path(wav));
    int64_t frame = 0;
    for (std::string clip; cues >> frame >> clip;) first.emplace(clip, frame);
    std::vector<float> samples = read_wav_mono(wav);
    std::filesystem::remove_all(dir);
    ASSERT_GT(samples.size(), 48000u * 10);

    // Each cue sounds where it started (the quietest, the whoosh, is mixed at about 0.28), and a quarter of
    // a second before, nothing like it does.
    const char* expected[] = {"ui_click", "whoosh", "boost", "boost_roar", "near_miss", "coin", "gem", "explosion"};
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(first.count(name)) << "never started";
        plat::SoundClip clip;
        ASSERT_TRUE(plat::SoundSynth::make(name, clip));
        // The roar swells in with the view's pull-back: it is looked for half a second in, at full level.
        const int into = std::string(name) == "boost_roar" ? 24000 : 0;
        float at = level_of(samples, first[name] + into, clip, into), before = level_of(samples, first[name] - 12000, clip, into);
        EXPECT_GT(at, 0.15f);
        EXPECT_GT(at, 3 * before);
    }
}

// The music under the pause: the effects (the engine) are muted, the music is ducked, not cut. Its level
// over the pause's seconds against the menu's, where the music plays alone at the player's volume.
TEST(AudioOut, ThePauseDucksTheMusicAndDoesNotCutIt) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    auto dir = std::filesystem::temp_directory_path() / ("swerve-audio-duck-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string script = (dir / "run.script").string(), wav = (dir / "run.wav").string();
    std::ofstream(script) << "#options: --seed 3\nwait 3\nclick UI/MM/Play\nwait 5\nclick UI/IG/Pause\nwait 4\n";
    std::string cmd = std::string(bin) + " --headless --quiet --data-dir " + (dir / "data").string() + " --script " +
                      script + " --audio-out " + wav;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<float> samples = read_wav_mono(wav);
    std::filesystem::remove_all(dir);
    auto rms = [&](double from, double to) {
        double sq = 0;
        size_t a = static_cast<size_t>(from * 48000), b = std::min(samples.size(), static_cast<size_t>(to * 48000));
        for (size_t i = a; i < b; ++i) sq += static_cast<double>(samples[i]) * samples[i];
        return b > a ? std::sqrt(sq / static_cast<double>(b - a)) : 0.0;
    };
    ASSERT_GT(samples.size(), 48000u * 11);
    double menu = rms(1, 2.9), paused = rms(9.5, 11.9);
    EXPECT_GT(paused, 0.1 * menu) << "the music plays on under the pause";
    EXPECT_LT(paused, 0.6 * menu) << "and is ducked there";
}

} // namespace
