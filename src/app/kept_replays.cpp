#include "app/kept_replays.h"

#include "app/game.h"
#include "app/daily.h"
#include "app/replay.h"
#include "engine/files.h"
#include "engine/log.h"
#include "flow/GameManager.h"
#include "values/value_reads.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

namespace swerve {
namespace {
namespace fs = std::filesystem;

// Names sort as their times do: crash-YYYYMMDD-HHMMSS-FRAME.replay, in UTC.
std::string file_name(long frame) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return std::string("crash-") + stamp + "-" + std::to_string(frame) + ".replay";
}

} // namespace

void keep_newest_replays(const std::string& folder, size_t n) {
    std::vector<fs::path> kept;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".replay" && e.path().filename().string().rfind("crash-", 0) == 0)
            kept.push_back(e.path());
    std::sort(kept.begin(), kept.end()); // by name, which is by time
    for (size_t i = 0; i + n < kept.size(); ++i) fs::remove(kept[i], ec);
}

KeptReplays::KeptReplays(std::string data_dir) : folder_((fs::path(data_dir) / "replays").string()) {}

void KeptReplays::after_frame(Game& game, ReplayRecorder& recorder) {
    bool over = values::read_text(GameManager::GV_GAMESTATE) == "GG";
    bool arrived = over && !over_;
    over_ = over;
    if (!arrived) return;
    std::string error;
    if (!eng::make_private_dir(folder_, &error)) {
        eng::Log::warning("the crash's replay is not kept: " + error);
        return;
    }
    std::string path = (fs::path(folder_) / file_name(game.scene().time().frame_count)).string();
    if (!recorder.save_copy(game, path, &error)) {
        eng::Log::warning("the crash's replay is not kept: " + error);
        return;
    }
    eng::make_file_private(path);
    keep_newest_replays(folder_, kKeptReplays);
    eng::Log::info("the crash's replay is kept in " + path);
    keep_daily_best(game, recorder, folder_);
}

} // namespace swerve
