// One copy of the game per player's data folder: two copies writing the same saves, leaderboard and
// analytics sink would lose each other's writes. The lock is an advisory lock on a file in the folder,
// held while this object lives; the system drops it when the process ends, however it ends.
#pragma once

#include <string>

namespace eng {

class DirLock {
  public:
    DirLock() = default;
    ~DirLock();
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;

    // Takes the lock of `dir` (which must exist). False with *error when another process holds it
    // (naming its process id when known) or the lock file cannot be made.
    bool acquire(const std::string& dir, std::string* error);
    void release();
    bool held() const { return fd_ >= 0; }

    static constexpr const char* kFileName = "swerve.lock";

  private:
    int fd_ = -1;
};

} // namespace eng
