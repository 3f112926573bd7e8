#include "engine/scratch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifndef __EMSCRIPTEN__
#include <sys/syscall.h>
#endif
#include <unistd.h>

namespace eng {
namespace {

// Filled on the main thread, read by the handler: a slot's text is complete before it is marked used.
char g_paths[Scratch::kMaxEntries][Scratch::kMaxPathBytes];
std::atomic<bool> g_used[Scratch::kMaxEntries];

#ifndef __EMSCRIPTEN__
struct linux_dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};
#endif

void empty_folder(int dfd, int depth);

// Removes one name inside the open folder `dfd`: a file or link as a name, a folder emptied first.
void remove_entry(int dfd, const char* name, int depth) {
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) return;
    if (::unlinkat(dfd, name, 0) == 0) return;
    if (depth <= 0) return;
    int sub = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return;
    empty_folder(sub, depth - 1);
    ::unlinkat(dfd, name, AT_REMOVEDIR);
}

// Removes everything inside the open folder `dfd`, then closes it. Only calls a signal handler may
// make; a link is removed as a name, never followed; `depth` bounds the recursion.
void empty_folder(int dfd, int depth) {
#ifdef __EMSCRIPTEN__
    // A page gets no signals, so the plain folder reader serves there.
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return;
    }
    while (dirent* e = ::readdir(d)) remove_entry(dfd, e->d_name, depth);
    ::closedir(d);
#else
    alignas(8) char buf[2048];
    for (;;) {
        long n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            auto* e = reinterpret_cast<linux_dirent64*>(buf + at);
            at += e->d_reclen;
            remove_entry(dfd, e->d_name, depth);
        }
    }
    ::close(dfd);
#endif
}

void remove_path_safely(const char* path) {
    if (::unlink(path) == 0) return;
    int dfd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return;
    empty_folder(dfd, 16);
    ::rmdir(path);
}

const int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool is_pid_name(const std::string& name, const char* kind, pid_t* pid) {
    size_t k = std::strlen(kind);
    if (name.size() <= k + 1 || name.compare(0, k, kind) != 0 || name[k] != '-') return false;
    std::string digits = name.substr(k + 1);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    *pid = static_cast<pid_t>(std::stol(digits));
    return *pid > 0;
}

bool process_alive(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

int Scratch::remember(const std::string& path) {
    if (path.empty() || path.size() >= kMaxPathBytes) return -1;
    for (int i = 0; i < kMaxEntries; ++i) {
        if (g_used[i].load()) continue;
        std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
        g_used[i].store(true);
        return i;
    }
    return -1;
}

void Scratch::forget(int slot) {
    if (slot >= 0 && slot < kMaxEntries) g_used[slot].store(false);
}

void Scratch::forget_all() {
    for (auto& used : g_used) used.store(false);
}

void Scratch::remove_all_now() {
    for (int i = 0; i < kMaxEntries; ++i)
        if (g_used[i].load()) remove_path_safely(g_paths[i]);
}

void Scratch::on_fatal_signal(int sig) {
    int saved = errno;
    remove_all_now();
    // Ends the process as the signal would have, so the shell sees it.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
}

void Scratch::install_signal_cleanup() {
    for (int sig : kFatal) {
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction act {};
        act.sa_handler = on_fatal_signal;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
}

ScratchPath::ScratchPath(std::string path) {
    reset(std::move(path));
}

ScratchPath::~ScratchPath() {
    reset();
}

void ScratchPath::reset(std::string path) {
    if (!path_.empty()) {
        Scratch::forget(slot_);
        remove_path_safely(path_.c_str());
    }
    path_ = std::move(path);
    slot_ = path_.empty() ? -1 : Scratch::remember(path_);
}

void ScratchPath::release() {
    Scratch::forget(slot_);
    slot_ = -1;
    path_.clear();
}

int sweep_leftovers(const std::string& data_dir) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    std::vector<fs::path> gone;
    for (const std::string& dir : {data_dir, (fs::path(data_dir) / "replays").string()}) {
        // replays/ only when it is a folder of ours, not a link.
        if (dir != data_dir && !fs::is_directory(fs::symlink_status(dir, ec))) continue;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            auto st = it->symlink_status(ec);
            if (ec) break;
            pid_t pid = 0;
            bool scratch = dir == data_dir && fs::is_directory(st) &&
                           (is_pid_name(name, "replay", &pid) || is_pid_name(name, "jobs", &pid) ||
                            is_pid_name(name, "simulate", &pid) || is_pid_name(name, "fairness", &pid));
            if (scratch && pid != ::getpid() && !process_alive(pid)) gone.push_back(it->path());
            bool part = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0 &&
                        (fs::is_regular_file(st) || fs::is_symlink(st));
            if (part) gone.push_back(it->path());
        }
        ec.clear();
    }
    for (auto& p : gone) {
        remove_path_safely(p.c_str());
        if (!fs::exists(fs::symlink_status(p, ec))) ++removed;
    }
    return removed;
}

} // namespace eng
