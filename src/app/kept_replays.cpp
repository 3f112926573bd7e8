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

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Only files of ours, inside this very folder: a folder that is a link is not pruned at all, and
    // within it only regular files are counted and removed, by their name in the opened folder.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    std::vector<std::string> kept;
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("crash-", 0) != 0 || name.size() < 8 || name.compare(name.size() - 7, 7, ".replay") != 0) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) kept.push_back(name);
    }
    std::sort(kept.begin(), kept.end()); // by name, which is by time
    for (size_t i = 0; i + n < kept.size(); ++i) ::unlinkat(dfd, kept[i].c_str(), 0);
    ::closedir(d); // closes dfd too
}

KeptReplays::KeptReplays(std::string data_dir) : folder_((fs::path(data_dir) / "replays").string()) {}

void KeptReplays::after_frame(Game& game, ReplayRecorder& recorder) {
    bool over = values::read_text(GameManager::GV_GAMESTATE) == "GG";
    bool arrived = over && !over_;
    over_ = over;
    if (!arrived) return;
    std::string error;
    if (!eng::make_private_subdir(folder_, &error)) {
        eng::Log::warning("the crash's replay is not kept: " + error);
        return;
    }
    std::string path = (fs::path(folder_) / file_name(game.scene().time().frame_count)).string();
    if (!recorder.save_copy(game, path, &error, eng::kPrivateFileMode)) {
        eng::Log::warning("the crash's replay is not kept: " + error);
        return;
    }
    keep_newest_replays(folder_, kKeptReplays);
    eng::Log::info("the crash's replay is kept in " + path);
    keep_daily_best(game, recorder, folder_);
}

} // namespace swerve
