// The banner request that the game makes two minutes into a run, on the game's thread: reading the
// unit from the settings, building the request, making the view, subscribing its handlers and starting
// its load. One iteration is one request, the previous banner destroyed first, as the game does.
// Counters: allocs_per_request = operator new calls on the caller's thread per request once warmed up
// (must be 0); sdk_thread_allocs_per_request = what the ads thread allocates for the load's outcome.
#include "alloc_counter.h"
#include "scratch_dir.h"

#include "engine/log.h"
#include "engine/object.h"
#include "engine/settings.h"
#include "flow/GameManager.h"
#include "sdk/sdk.h"
#include "services/Util_AdMob.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_BannerRequest(benchmark::State& state) {
    ScratchDir dir;
    if (!dir.ok()) {
        state.SkipWithError("cannot make a data directory");
        return;
    }
    eng::Log::set_console(false);
    std::string error;
    if (!eng::Settings::load(std::string(SWERVE_DATA_DIR) + "/settings.json", "", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sdk::Settings settings;
    sdk::start(settings, dir.path(), sdk::ClockMode::Virtual);
    Util_AdMob::Reset_For_Tests();
    Util_AdMob::Initialize(GameManager::ADMOB_APPID());
    Util_AdMob::EnableTestMode(GameManager::TEST_DEVICE_ID());
    std::shared_ptr<sdk::ads::BannerView> banner;
    double now = 0;
    auto request = [&] {
        if (banner) banner->destroy();
        banner = Util_AdMob::Request_Banner(sdk::ads::AdPosition::Top, sdk::ads::AdSize::banner(),
                                            GameManager::ADMOB_BANER());
    };
    auto settle = [&] {
        now += 2; // past the longest load latency
        sdk::advance_all(now);
    };
    for (int i = 0; i < 4; ++i) {
        request();
        settle();
    }
    uint64_t mine = 0, others = 0, requests = 0;
    for (auto _ : state) {
        uint64_t own0 = alloc_counter::thread_count(), all0 = alloc_counter::count();
        request();
        uint64_t own = alloc_counter::thread_count() - own0;
        settle();
        mine += own;
        others += alloc_counter::count() - all0 - (alloc_counter::thread_count() - own0);
        ++requests;
    }
    banner.reset();
    Util_AdMob::Reset_For_Tests();
    sdk::shutdown();
    state.counters["allocs_per_request"] = requests ? static_cast<double>(mine) / requests : 0;
    state.counters["sdk_thread_allocs_per_request"] = requests ? static_cast<double>(others) / requests : 0;
}
BENCHMARK(BM_BannerRequest)->Iterations(200);

} // namespace
