#include "engine/dir_lock.h"

#include "engine/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace eng {

DirLock::~DirLock() {
    release();
}

bool DirLock::acquire(const std::string& dir, std::string* error) {
    release();
    std::string path = (std::filesystem::path(dir) / kFileName).string();
    // Never through a link: the process id would be written into whatever it names.
    std::string why;
    int fd = open_own_file(path, O_RDWR | O_CREAT, kPrivateFileMode, &why);
    if (fd < 0) {
        // A link or a pipe there is named for what it is; anything else is the system's reason.
        *error = errno == ELOOP || errno == EINVAL ? why : path + ": cannot create the lock file (" + std::strerror(errno) + ")";
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        char pid[32] = {};
        ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
        ::close(fd);
        std::string holder = n > 0 ? std::string(pid, static_cast<size_t>(n)) : std::string();
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' '))
            holder.pop_back();
        if (err == EWOULDBLOCK)
            *error = "the player's data in " + dir + " is in use by another copy of the game" +
                     (holder.empty() ? std::string() : " (process " + holder + ")") +
                     "; close it first, or give this one another --data-dir";
        else
            *error = path + ": cannot lock (" + std::strerror(err) + ")";
        return false;
    }
    // Who holds it, for the message the next copy prints.
    std::string me = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, me.data(), me.size(), 0) < 0) {
        // The lock holds without the note; only the other copy's message loses the process id.
    }
    fd_ = fd;
    return true;
}

void DirLock::release() {
    if (fd_ < 0) return;
    ::close(fd_); // closing drops the lock; the file stays, an empty lock file is harmless
    fd_ = -1;
}

} // namespace eng
