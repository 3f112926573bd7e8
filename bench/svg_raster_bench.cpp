// Start-up cost of the art: rasterising a vehicle in a paint, a verge tile and all of data/art at the scale a
// phone-sized window uses (a lane a fifth of 1080 px, about 193 px per world unit; the files are drawn at 80).
#include "platform/svg_raster.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr double kScale = 193.0 / 80.0;

std::string art(const char* rel) {
    std::string text, error;
    plat::read_svg_file((fs::path(SWERVE_DATA_DIR) / "art" / rel).string(), text, &error);
    return text;
}

void rasterise(benchmark::State& state, const std::string& text, bool paint) {
    int w = 0, h = 0;
    std::string error;
    plat::svg_intrinsic_size(text, w, h, &error);
    w = static_cast<int>(w * kScale);
    h = static_cast<int>(h * kScale);
    std::vector<uint32_t> px;
    for (auto _ : state) {
        const std::string painted = paint ? plat::apply_paint(text, {0.85f, 0.12f, 0.1f, 1}) : text;
        if (!plat::rasterize_svg(painted, w, h, px, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["px"] = static_cast<double>(w) * h;
}

void BM_RasteriseSedanPainted(benchmark::State& state) { rasterise(state, art("vehicles/01_sedan.svg"), true); }
BENCHMARK(BM_RasteriseSedanPainted)->Unit(benchmark::kMillisecond);

void BM_RasteriseBusWreckPainted(benchmark::State& state) { rasterise(state, art("vehicles/13_bus_wreck.svg"), true); }
BENCHMARK(BM_RasteriseBusWreckPainted)->Unit(benchmark::kMillisecond);

void BM_RasteriseVergeCity(benchmark::State& state) { rasterise(state, art("road/verge_city.svg"), false); }
BENCHMARK(BM_RasteriseVergeCity)->Unit(benchmark::kMillisecond);

// Everything under data/art once, each vehicle in one paint, the UI at a 1080 x 1920 window's scale: the
// whole start-up (or resize) bill.
void BM_RasteriseAllArt(benchmark::State& state) {
    const fs::path root = fs::path(SWERVE_DATA_DIR) / "art";
    std::vector<std::pair<std::string, double>> texts;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".svg") {
            const fs::path rel = fs::relative(e.path(), root);
            texts.push_back({art(rel.c_str()), *rel.begin() == "ui" ? 1.0 : kScale});
        }
    std::vector<uint32_t> px;
    std::string error;
    for (auto _ : state) {
        for (const auto& [text, scale] : texts) {
            int w = 0, h = 0;
            plat::svg_intrinsic_size(text, w, h, &error);
            plat::rasterize_svg(plat::apply_paint(text, {0.13f, 0.35f, 0.85f, 1}), static_cast<int>(w * scale),
                                static_cast<int>(h * scale), px, &error);
        }
    }
    state.counters["files"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_RasteriseAllArt)->Unit(benchmark::kMillisecond);

} // namespace
