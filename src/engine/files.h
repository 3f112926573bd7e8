// Files a reader never sees half-written, and the player's private folder. A file is written beside its
// target, flushed to the disk, renamed over the target, and the folder is flushed too, so that after a
// power cut the target holds either the old or the new contents, never a mix or nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace eng {

// Size caps for what the game reads, by kind: far above anything the game writes or ships, far below
// what would make reading it a problem. The command-line options and the data folder's files all pass
// through read_file_bounded with one of these.
inline constexpr size_t kMaxSceneBytes = 8u << 20;      // bytes, 8 MiB (the level's largest file is ~150 KB)
inline constexpr size_t kMaxSettingsBytes = 1u << 20;   // bytes, 1 MiB (settings.json is ~4 KB)
inline constexpr size_t kMaxScriptBytes = 4u << 20;     // bytes, 4 MiB (the longest test script is ~10 KB)
inline constexpr size_t kMaxReplayBytes = 64u << 20;    // bytes, 64 MiB (ten minutes of play is ~200 KB)
inline constexpr size_t kMaxReportBytes = 256u << 20;   // bytes, 256 MiB (a report of 10,000 runs is ~2.5 MB)
inline constexpr size_t kMaxWindowSizeBytes = 4096;     // bytes, window.json is ~30
inline constexpr size_t kMaxLogBytes = 16u << 20;       // bytes, 16 MiB: a worker's log shown after it ends

// Reads the whole of `path` into *out, refusing what is not a regular file (a folder, a device, a pipe,
// a socket: each named) and what holds more than `max_bytes` (the file is never read past that). With
// `follow_links` false a link is refused too (a file of ours in the player's folder). False with *error
// ("<path>: <why>").
bool read_file_bounded(const std::string& path, size_t max_bytes, std::string* out, std::string* error,
                       bool follow_links = true);

// What `path` is, for a message: "" for a regular file (or nothing there), else "is a folder, not a
// file", "is a device, not a file" and so on. Links are followed.
std::string not_a_file(const std::string& path);

// Permission bits for what belongs to the player (saves, logs of their play) and for what the user
// asked us to write (dumps, pictures, sound); the process's umask still applies to both.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPublicFileMode = 0644;

// The name a file is written under before it is committed to `path`: `path` + ".part".
std::string temp_path_for(const std::string& path);

// Writes `bytes` to `path` atomically. The name is never followed when it is a link: a link there is
// replaced by the file, and a link left at the temporary name is removed, never written through.
// False with *error naming the path and the reason.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string* error,
                           unsigned mode = kPublicFileMode);

// Commits a finished file written at `temp_path` to `path`: flushes it, renames it over `path`,
// flushes the folder. The temporary file is removed when this fails.
bool commit_file(const std::string& temp_path, const std::string& path, std::string* error);

// The system calls the writer makes to write, flush and close a file. They are the real ones; a test
// puts one of its own in their place to see what a write, flush or close that fails leaves behind.
struct FileCalls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
};
FileCalls& file_calls();

// Makes `dir` (and any missing parents) with permission 0700 when it does not exist yet.
bool make_private_dir(const std::string& dir, std::string* error);

// A folder inside the player's data folder (replays/, a scratch folder): made 0700 when missing, and
// refused when what is there is a link or not a folder, so nothing written in it lands elsewhere.
bool make_private_subdir(const std::string& dir, std::string* error);

// The player's data folder itself, once made: it may be a link (the user's choice), but when it is ours
// (our user owns it) its mode is tightened to 0700. False (with a warning-worthy *error) when it cannot be.
bool tighten_data_dir(const std::string& dir, std::string* error);

// Opens `path` for writing without following a link and without reaching through one: O_NOFOLLOW, and
// created with `mode` from the first byte. -1 with *error naming the path ("is a link, not a file").
int open_own_file(const std::string& path, int flags, unsigned mode, std::string* error);

// Makes sure a file of ours exists at `path` with kPrivateFileMode before a library opens it by name
// (SQLite gives its journals the mode of the database file). Refuses a link or a non-file. A file that
// is there already keeps its mode. False with *error.
bool create_private_file(const std::string& path, std::string* error);

// Takes the group's and others' bits off a file of ours that is there already (never adding any: a
// save the player made read-only stays read-only), through the opened file, never through a link.
// False when `path` is a link or cannot be opened.
bool tighten_file(const std::string& path);

// True when `path` names a link (not followed).
bool is_link(const std::string& path);

// The first of an SQLite database's side files (`path` + "-journal", "-wal", "-shm") that is a link,
// "" when none is. SQLite opens them with O_NOFOLLOW itself (given SQLITE_OPEN_NOFOLLOW), so a link
// there is never written through, only refused with "unable to open": this names it for the player.
std::string linked_journal(const std::string& path);

} // namespace eng
