#include "engine/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace eng {
namespace {

namespace fs = std::filesystem;

std::string reason() {
    return std::strerror(errno);
}

std::string folder_of(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A rename is durable only once the folder that holds the name is on the disk.
bool sync_folder(const std::string& path) {
    int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync a folder
    ::close(fd);
    return ok;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = file_calls().write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

FileCalls& file_calls() {
    static FileCalls calls{::write, ::fsync, ::close};
    return calls;
}

std::string temp_path_for(const std::string& path) {
    return path + ".part";
}

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error,
                           unsigned mode) {
    std::string temp = temp_path_for(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        *error = path + ": cannot write (" + reason() + ")";
        return false;
    }
    bool ok = write_all(fd, bytes) && file_calls().fsync(fd) == 0;
    std::string why = ok ? std::string() : reason();
    ok = file_calls().close(fd) == 0 && ok;
    if (!ok) {
        *error = path + ": cannot write (" + (why.empty() ? reason() : why) + ")";
        ::unlink(temp.c_str());
        return false;
    }
    return commit_file(temp, path, error);
}

bool commit_file(const std::string& temp_path, const std::string& path, std::string* error) {
    int fd = ::open(temp_path.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && file_calls().fsync(fd) == 0;
    if (fd >= 0) file_calls().close(fd);
    if (!synced) {
        *error = path + ": cannot write (" + reason() + ")";
        ::unlink(temp_path.c_str());
        return false;
    }
    if (::rename(temp_path.c_str(), path.c_str()) != 0) {
        *error = path + ": cannot write (" + reason() + ")";
        ::unlink(temp_path.c_str());
        return false;
    }
    if (!sync_folder(path)) {
        *error = path + ": written, but its folder could not be flushed (" + reason() + ")";
        return false;
    }
    return true;
}

bool make_private_dir(const std::string& dir, std::string* error) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    // Parents first, each created private: a missing ~/.local/share is ours to make as well.
    fs::path parent = fs::path(dir).parent_path();
    if (!parent.empty() && parent != fs::path(dir) && !make_private_dir(parent.string(), error)) return false;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = dir + ": cannot create the folder (" + reason() + ")";
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        *error = dir + ": not a folder";
        return false;
    }
    return true;
}

bool make_file_private(const std::string& path) {
    return ::chmod(path.c_str(), kPrivateFileMode) == 0;
}

} // namespace eng
