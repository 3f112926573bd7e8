// The window keeps a replay of each crash in the player's data folder: `replays/`, the newest
// kKeptReplays files. Each is the session as recorded up to its game over, with the state's hash there,
// so `--replay FILE` plays it back headless to the same state.
#pragma once

#include <cstddef>
#include <string>

namespace swerve {

class Game;
class ReplayRecorder;

inline constexpr int kKeptReplays = 10;
// A session's recording holds every frame's length; after about an hour (at 60 frames a second) it
// stops, so that neither it nor the files grow without bound (each file is then a few MB at most).
inline constexpr long kKeptSessionFrames = 3600L * 60;

// Removes the oldest crash replays in `folder` beyond the newest `n` (other files are left alone).
void keep_newest_replays(const std::string& folder, size_t n);

class KeptReplays {
public:
    explicit KeptReplays(std::string data_dir);
    // After each frame: at a game over, one more file, and the oldest beyond the bound go.
    void after_frame(Game& game, ReplayRecorder& recorder);
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    bool over_ = false;
};

} // namespace swerve
