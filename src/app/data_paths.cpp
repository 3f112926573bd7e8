/*
 * Finds two folders by trying places in a fixed order and taking the first that fits. Both lookups
 * report failure as an empty string plus a message written through `error`, which must point to a
 * string. The file-system calls take an error_code, so a missing or unreadable path becomes an
 * ordinary result, not an exception.
 */
#include "app/data_paths.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace swerve {
namespace {

namespace fs = std::filesystem;

bool holds_game_data(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "scenes" / "gameplay.json", ec);
}

std::string absolute_text(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::weakly_canonical(p, ec);
    // A path that cannot be resolved is returned as given, so a message can still name it.
    return (ec ? p : a).string();
}

} // namespace

std::string binary_dir() {
#ifdef __EMSCRIPTEN__
    return "/"; // the page's bundle puts the game's data at /data
#endif
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

std::string find_game_data(const std::string& given, std::string* error) {
    // A folder named by the user is final: if it lacks the scene file the search stops here, so a
    // mistyped path is not hidden by another copy of the data.
    if (!given.empty()) {
        if (holds_game_data(given)) return absolute_text(given);
        *error = "--data " + given + ": no scenes/gameplay.json there";
        return {};
    }
    // A variable set to nothing counts as unset.
    if (const char* env = std::getenv("SWERVE_DATA"); env && *env) {
        if (holds_game_data(env)) return absolute_text(env);
        *error = "SWERVE_DATA=" + std::string(env) + ": no scenes/gameplay.json there";
        return {};
    }
    std::string bin = binary_dir();
    std::vector<fs::path> tried;
    // An empty base would make these paths relative to the current folder, so nothing is tried
    // then.
    if (!bin.empty()) {
        tried = {fs::path(bin) / "data", fs::path(bin) / ".." / "share" / "swerve"};
        for (auto& dir : tried)
            if (holds_game_data(dir)) return absolute_text(dir);
    }
    std::string where;
    for (auto& dir : tried) {
        if (!where.empty()) where += " and ";
        where += absolute_text(dir);
    }
    *error = "cannot find the game's data (looked in " + (where.empty() ? std::string("no place") : where) +
             "); give its folder with --data DIR or SWERVE_DATA";
    return {};
}

std::string default_data_dir(std::string* error) {
    // Relative base folders are to be ignored: they would put the saves wherever the game was started.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return std::string(x) + "/swerve";
    if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.local/share/swerve";
    *error = "no place for the player's data: HOME is not set to an absolute path (nor XDG_DATA_HOME); "
             "set one, or give the folder with --data-dir DIR";
    return {};
}

} // namespace swerve
