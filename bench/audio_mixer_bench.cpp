// The software mixer on a busy moment of a run: the music cross-fading between two parts, the player's
// engine following a changing speed, and a dozen effects (hits restarting over their own tails, coins,
// gems, the explosion, a boost) at once. One iteration is one 1/60 s frame: 800 stereo frames at 48 kHz.
// Counters: voices = voices mixed in the last block; allocs_per_call = operator new calls per sync or
// render once warmed up (must be 0). BM_SynthesiseAllClips is the start-up cost of every clip.
#include "alloc_counter.h"

#include "app/game.h"
#include "engine/audio_blender.h"
#include "engine/audio_source.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui_system.h"
#include "platform/audio_mixer.h"
#include "platform/sound_synth.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 800;

const std::vector<plat::SoundClip>& clips() {
    static const std::vector<plat::SoundClip> c = plat::SoundSynth::make_all();
    return c;
}

struct BusyMix {
    eng::Scene scene;
    plat::AudioMixer mixer{clips(), 48000};
    std::vector<eng::AudioSource*> effects;
    eng::AudioBlender* music = nullptr;
    eng::AudioBlender* engine = nullptr;
    std::vector<float> out = std::vector<float>(kFrames * 2);
    int frame = 0;

    BusyMix() {
        scene.make_current();
        music = scene.create_object("Music")->add_component<eng::AudioBlender>();
        music->sequences().push_back({"Music", 120, true, {"music_menu", "music_drive", "music_over"}, true, 0});
        engine = scene.create_object("Engine")->add_component<eng::AudioBlender>();
        engine->sequences().push_back({"Run", 8, true, {"engine_idle", "engine_mid", "engine_high"}, true, 0});
        const char* names[] = {"hit_metal_1", "hit_metal_2", "hit_barrier", "coin", "coin", "gem",
                               "explosion",   "boost",       "whoosh",      "coin", "gem",  "hit_metal_1"};
        for (const char* n : names) {
            auto* s = scene.create_object(n)->add_component<eng::AudioSource>();
            s->set_clip(n);
            s->set_loop(true);
            s->play();
            effects.push_back(s);
        }
        for (int i = 0; i < 120; ++i) step(); // every voice and tail has been used once
    }
    // What the game changes in a frame: the car's speed, now and then a restart, every few seconds a
    // jump of the music to the other part.
    void change() {
        ++frame;
        engine->set_normalized_position(0, 0.125f + 0.12f * static_cast<float>((frame % 120) - 60) / 60.0f);
        if (frame % 6 == 0) effects[static_cast<size_t>(frame / 6) % effects.size()]->play();
        if (frame % 180 == 0) music->set_time_position(0, frame % 360 == 0 ? 0.0f : 40.0f);
        scene.time().unscaled_delta = 1.0f / 60;
    }
    void step() {
        change();
        mixer.sync(scene);
        mixer.render(out.data(), kFrames);
    }
};

void BM_MixerBusyFrame_Render(benchmark::State& state) {
    BusyMix mix;
    uint64_t before = alloc_counter::count();
    for (int i = 0; i < 240; ++i) mix.step();
    uint64_t allocs = alloc_counter::count() - before;
    for (auto _ : state) {
        state.PauseTiming();
        mix.change();
        mix.mixer.sync(mix.scene);
        state.ResumeTiming();
        mix.mixer.render(mix.out.data(), kFrames);
        benchmark::DoNotOptimize(mix.out.data());
    }
    state.counters["voices"] = mix.mixer.sounding_voices();
    state.counters["allocs_per_call"] = static_cast<double>(allocs) / (2 * 240);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_MixerBusyFrame_Sync(benchmark::State& state) {
    BusyMix mix;
    for (auto _ : state) {
        mix.change();
        mix.mixer.sync(mix.scene);
    }
    // Drain what the syncs set up, so the counters describe a mixer that has rendered them.
    mix.mixer.render(mix.out.data(), kFrames);
    state.counters["voices"] = mix.mixer.sounding_voices();
}

// The sync on the real level five seconds into a run (traffic, coins, pools of inactive copies): the
// walk over the scene that the window's frame pays for after every frame.
void BM_MixerSync_Level(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("swerve-bench-sound-" + std::to_string(::getpid()));
    swerve::Options o;
    o.headless = true;
    o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
    o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
    o.data_dir = dir.string();
    eng::Log::set_console(false);
    swerve::Game game(o);
    std::string error;
    if (!game.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    plat::AudioMixer mixer(clips(), 48000);
    std::vector<float> out(kFrames * 2);
    for (int i = 0; i < 60; ++i) game.frame();
    game.scene().ensure_system<eng::UISystem>().press(game.scene().find("UI/MM/Play"));
    for (int i = 0; i < 300; ++i) {
        game.frame();
        mixer.sync(game.scene());
        mixer.render(out.data(), kFrames);
    }
    uint64_t before = alloc_counter::count();
    for (int i = 0; i < 60; ++i) mixer.sync(game.scene());
    uint64_t allocs = alloc_counter::count() - before;
    for (auto _ : state) mixer.sync(game.scene());
    state.counters["objects"] = static_cast<double>(game.scene().object_count());
    state.counters["allocs_per_call"] = static_cast<double>(allocs) / 60;
    game.quit();
    std::filesystem::remove_all(dir);
}

void BM_SynthesiseAllClips(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<plat::SoundClip> c = plat::SoundSynth::make_all();
        benchmark::DoNotOptimize(c.data());
    }
}

} // namespace

BENCHMARK(BM_MixerBusyFrame_Render)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerBusyFrame_Sync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixerSync_Level)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthesiseAllClips)->Unit(benchmark::kMillisecond)->Iterations(5);
