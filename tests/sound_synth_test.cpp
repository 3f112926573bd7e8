// The synthesised clips: all there, the same every time, and clean enough to play (no DC, no click at
// the ends or across the loop point, levels with headroom). With SWERVE_CLIP_WAV_DIR set, each clip is
// also written there as a WAV, for listening and for `sox FILE -n stat`.
#include "platform/sound_synth.h"
#include "platform/wav_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using plat::SoundClip;
using plat::SoundSynth;

namespace {

const std::vector<SoundClip>& all_clips() {
    static const std::vector<SoundClip> clips = SoundSynth::make_all();
    return clips;
}

float channel_sample(const SoundClip& c, int frame, int ch) {
    return c.samples[static_cast<size_t>(frame * c.channels + std::min(ch, c.channels - 1))];
}

TEST(SoundSynth, MakesEveryClipTheGameNamesAndOnlyThose) {
    const char* needed[] = {"music_menu", "music_drive", "music_over", "hit_metal_1", "hit_metal_2", "engine_idle",
                            "engine_mid", "engine_high", "explosion", "boost", "boost_roar", "whoosh", "near_miss",
                            "hit_barrier", "coin", "gem", "ui_click"};
    for (const char* name : needed) {
        SoundClip c;
        EXPECT_TRUE(SoundSynth::make(name, c)) << name;
        EXPECT_EQ(c.name, name);
    }
    SoundClip untouched;
    EXPECT_FALSE(SoundSynth::make("engine_turbo", untouched));
    EXPECT_TRUE(untouched.samples.empty());
    ASSERT_EQ(all_clips().size(), SoundSynth::clip_names().size());
    for (size_t i = 0; i < all_clips().size(); ++i) EXPECT_EQ(all_clips()[i].name, SoundSynth::clip_names()[i]);
}

TEST(SoundSynth, SameSamplesEveryTime) {
    std::vector<SoundClip> again = SoundSynth::make_all();
    ASSERT_EQ(again.size(), all_clips().size());
    for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].samples, all_clips()[i].samples) << again[i].name;
}

// Looping clips: music (stereo, several bars), engine loops (mono, pitched) and the boost's roar (mono);
// the rest are one-shots.
TEST(SoundSynth, ClipsAreCleanAtTheirEndsAndLevelled) {
    for (const SoundClip& c : all_clips()) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.frames(), 0);
        EXPECT_EQ(c.sample_rate, SoundSynth::kSampleRate);
        const bool music = c.name.starts_with("music_"), engine = c.name.starts_with("engine_");
        EXPECT_EQ(c.loops, music || engine || c.name == "boost_roar");
        EXPECT_EQ(c.channels, music ? 2 : 1);
        EXPECT_EQ(c.base_hz > 0, engine);
        if (music) {
            EXPECT_GT(c.seconds(), 8.0f);
        }
        for (int ch = 0; ch < c.channels; ++ch) {
            double sum = 0, sq = 0;
            float peak = 0;
            std::vector<float> steps;
            steps.reserve(static_cast<size_t>(c.frames()));
            for (int f = 0; f < c.frames(); ++f) {
                float x = channel_sample(c, f, ch);
                sum += x;
                sq += static_cast<double>(x) * x;
                peak = std::max(peak, std::fabs(x));
                if (f > 0) steps.push_back(std::fabs(x - channel_sample(c, f - 1, ch)));
            }
            auto p99 = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() * 99 / 100);
            std::nth_element(steps.begin(), p99, steps.end());
            const double mean = sum / c.frames(), rms = std::sqrt(sq / c.frames());
            EXPECT_LT(std::fabs(mean), 2e-3) << "DC on channel " << ch;
            EXPECT_GT(peak, 0.3f);
            EXPECT_LE(peak, 0.9f); // headroom for the mix
            EXPECT_GT(rms, 0.02);
            const float first = channel_sample(c, 0, ch), last = channel_sample(c, c.frames() - 1, ch);
            if (c.loops) {
                // Across the loop point the wave moves no more than it does from one sample to the next
                // 99 times in 100 inside the clip: a seam would stand out as a click.
                EXPECT_LE(std::fabs(first - last), *p99) << "step at the loop point";
            } else {
                EXPECT_LT(std::fabs(first), 1e-3f);
                EXPECT_LT(std::fabs(last), 1e-3f);
            }
        }
    }
}

TEST(SoundSynth, WritesEachClipAsWavWhenAskedTo) {
    const char* dir = std::getenv("SWERVE_CLIP_WAV_DIR");
    if (!dir) GTEST_SKIP() << "set SWERVE_CLIP_WAV_DIR to write the clips as WAV files";
    for (const SoundClip& c : all_clips()) {
        std::vector<float> stereo(static_cast<size_t>(c.frames()) * 2);
        for (int f = 0; f < c.frames(); ++f)
            for (int ch = 0; ch < 2; ++ch) stereo[static_cast<size_t>(2 * f + ch)] = channel_sample(c, f, ch);
        plat::WavWriter w;
        ASSERT_TRUE(w.open(std::string(dir) + "/" + c.name + ".wav", c.sample_rate));
        w.write(stereo.data(), c.frames());
        EXPECT_TRUE(w.close());
    }
}

} // namespace
