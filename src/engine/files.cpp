#include "engine/files.h"

#include <algorithm>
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
    // A bare name such as "a.txt" has no parent path, and its folder is the current one.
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

std::string kind_problem(mode_t m) {
    if (S_ISREG(m)) return {};
    if (S_ISDIR(m)) return "is a folder, not a file";
    if (S_ISCHR(m) || S_ISBLK(m)) return "is a device, not a file";
    if (S_ISFIFO(m)) return "is a pipe, not a file";
    if (S_ISSOCK(m)) return "is a socket, not a file";
    if (S_ISLNK(m)) return "is a link, not a file";
    return "is not a regular file";
}

} // namespace

FileCalls& file_calls() {
    static FileCalls calls{::write, ::fsync, ::close};
    return calls;
}

bool read_file_bounded(const std::string& path, size_t max_bytes, std::string* out, std::string* error,
                       bool follow_links) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    // Looked at before it is opened: opening a pipe would wait for a writer, a device may do anything.
    struct stat st {};
    int looked = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (looked != 0) return fail("cannot open the file (" + std::string(errno == ENOENT ? "no such file" : reason()) + ")");
    if (auto p = kind_problem(st.st_mode); !p.empty()) return fail(p);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
    if (fd < 0) return fail(errno == ELOOP ? "is a link, not a file" : "cannot open the file (" + reason() + ")");
    // What was opened is what counts: the name may have been swapped since it was looked at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string p = kind_problem(st.st_mode);
        ::close(fd);
        return fail(p.empty() ? "cannot read it" : p);
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        ::close(fd);
        return fail("larger than " + std::to_string(max_bytes) + " bytes");
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t have = 0;
    // A file that grows while it is read is read to the cap and one byte past it, never further.
    for (;;) {
        if (have == text.size()) {
            if (text.size() > max_bytes) break;
            text.resize(std::min(max_bytes + 1, std::max<size_t>(text.size() * 2, 4096)));
        }
        ssize_t n = ::read(fd, text.data() + have, text.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string why = reason();
            ::close(fd);
            return fail("cannot read it (" + why + ")");
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    if (have > max_bytes) return fail("larger than " + std::to_string(max_bytes) + " bytes");
    text.resize(have);
    *out = std::move(text);
    return true;
}

std::string not_a_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return kind_problem(st.st_mode);
}

bool is_link(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string linked_journal(const std::string& path) {
    for (const char* side : {"-journal", "-wal", "-shm"})
        if (is_link(path + side)) return path + side;
    return {};
}

int open_own_file(const std::string& path, int flags, unsigned mode, std::string* error) {
    // Not blocking while it opens: a pipe planted at the name would wait for a reader or writer for ever.
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) {
        int err = errno;
        struct stat st {};
        std::string kind = err == ELOOP ? "is a link, not a file"
                           : ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? kind_problem(st.st_mode)
                                                                                         : std::string();
        if (error) *error = path + (kind.empty() ? ": cannot write (" + std::string(std::strerror(err)) + ")" : ": " + kind + "; it is left alone");
        errno = kind.empty() ? err : err == ELOOP ? ELOOP : EINVAL;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = path + ": " + kind_problem(st.st_mode) + "; it is left alone";
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0) {
        int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

bool create_private_file(const std::string& path, std::string* error) {
    int fd = open_own_file(path, O_RDONLY | O_CREAT, kPrivateFileMode, error);
    if (fd < 0) {
        // A save the player made read-only can still be opened for reading; one with no permission at
        // all is the library's to report.
        if (errno == EACCES && !is_link(path)) return true;
        return false;
    }
    ::close(fd);
    return true;
}

bool tighten_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    ::close(fd);
    return ok;
}

std::string temp_path_for(const std::string& path) {
    return path + ".part";
}

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error,
                           unsigned mode) {
    std::string temp = temp_path_for(path);
    // A leftover at the temporary name (a run killed while writing, or a link planted there) is
    // removed by name: unlinking a link never touches what it points to.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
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
    int fd = ::open(temp_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
    // The comparison ends the recursion at the root, whose parent is itself; a single relative
    // name ends it with an empty parent.
    if (!parent.empty() && parent != fs::path(dir) && !make_private_dir(parent.string(), error)) return false;
    // EEXIST is let through because another process may have just made the folder; the check below
    // tells a folder from a file of that name.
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

bool make_private_subdir(const std::string& dir, std::string* error) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = dir + ": cannot create the folder (" + reason() + ")";
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        *error = dir + ": cannot create the folder (" + reason() + ")";
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        *error = dir + ": is a link, not a folder; it is left alone";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = dir + ": not a folder";
        return false;
    }
    return true;
}

bool tighten_data_dir(const std::string& dir, std::string* error) {
    // Opened, then changed through what was opened: the folder a link names when it is one.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = dir + ": cannot open the folder (" + reason() + ")";
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // A folder someone else owns (a shared one the user pointed us at) keeps its mode.
    if (ok && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
        *error = dir + ": cannot make the folder private (" + reason() + ")";
        ok = false;
    }
    ::close(fd);
    return ok;
}

} // namespace eng
