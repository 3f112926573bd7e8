// Files a reader never sees half-written, and the player's private folder. A file is written beside its
// target, flushed to the disk, renamed over the target, and the folder is flushed too, so that after a
// power cut the target holds either the old or the new contents, never a mix or nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace eng {

// Permission bits for what belongs to the player (saves, logs of their play) and for what the user
// asked us to write (dumps, pictures, sound); the process's umask still applies to both.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPublicFileMode = 0644;

// The name a file is written under before it is committed to `path`: `path` + ".part".
std::string temp_path_for(const std::string& path);

// Writes `bytes` to `path` atomically. False with *error naming the path and the reason.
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

// Gives an existing file kPrivateFileMode (a database's file, once the library has created it: SQLite
// gives its journals the database's mode). False when it cannot.
bool make_file_private(const std::string& path);

} // namespace eng
