// The engine's persistent key/value preference store (integers, floats, texts), kept in one SQLite file.
// Writes land in an in-memory working state; commit() makes all of them durable in one transaction.
// Every row carries a checksum of its key, kind and value, so a value changed on disk is caught at open
// instead of being played with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;

namespace eng {

struct PrefEntry {
    std::string key;
    enum class Kind { Int, Float, String } kind = Kind::Int;
    int64_t i = 0;
    double f = 0;
    std::string s;
};

class PrefStore {
  public:
    PrefStore();
    ~PrefStore();
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    // Opens or creates <dir>/prefs.sqlite (creating dir with parents).
    // - A file that is damaged (SQLite says corrupt or not a database, or its content is not ours) is
    //   moved aside to prefs.sqlite.corrupt-<UTC timestamp> (with its -wal, -journal and -shm), logged as
    //   an error naming both paths, and a fresh store is started.
    // - A file that cannot be read now (permissions, an I/O error, a full disk) is left exactly where it
    //   is: the store opens empty and unavailable, keeps every write pending and never touches the file
    //   in this session, so the next start finds the player's data again. notice() says why.
    // - A file that reads but cannot be written (read-only file or folder) keeps its values; commits fail,
    //   are reported and are tried again at the next commit.
    // - A file the player made read-only (no write bit for its owner: a way to freeze a save) is opened
    //   read-only, whoever we run as: its mode is left alone, nothing is written to it, and the notice
    //   says once that this session's progress will not be kept.
    // - The file is created 0600 (and SQLite gives its journals that mode), never through a link: a
    //   link at its name is refused and left alone, and the store plays on without saving.
    // - One row that fails its checks (unknown kind, malformed value, checksum) is kept aside in
    //   prefs.sqlite.rejected-<UTC timestamp>.json, logged with its key, and left out; the rest loads.
    // - An empty file with a leftover rollback journal is what a kill during the very first start
    //   leaves: a fresh store, nothing said.
    // Returns false (and sets *error) only when not even the folder can be made; the store then behaves
    // as unavailable too. Check loaded() and notice() for the rest.
    bool open(const std::string& dir, std::string* error = nullptr);
    void close(); // drops pending writes, does not commit
    bool is_open() const;
    const std::string& path() const;

    // Reads and writes see the working state: pending writes over what is committed.
    bool has_key(const std::string& key) const;
    // The kind the working state holds under key; false when there is no entry.
    bool kind_of(const std::string& key, PrefEntry::Kind* kind) const;
    // The working state's entry under key, or null; valid until the next write.
    const PrefEntry* entry(const std::string& key) const { return find(key); }
    int get_int(const std::string& key, int def) const; // a key stored as another kind gives def
    float get_float(const std::string& key, float def) const;
    std::string get_string(const std::string& key, const std::string& def) const;
    void set_int(const std::string& key, int v);
    void set_float(const std::string& key, float v);
    void set_string(const std::string& key, const std::string& v);

    // Writes every pending entry in one transaction. On failure logs an error, keeps the pending writes
    // (the next commit tries again, on a fresh connection), sets notice() and returns false.
    bool commit();
    std::vector<PrefEntry> committed_entries() const; // ordered by key
    size_t pending_count() const;
    // The open connection's answer to "PRAGMA name" (e.g. how hard a commit flushes), or empty.
    std::string pragma(const char* name) const;

    // True when what the file holds was read: commits may go to it. False when the file could not be
    // read at open (or no store is open): commits are refused so that the file stays as it was.
    bool loaded() const;
    // True when the file is one the player made read-only: commits keep nothing and say so once.
    bool read_only() const { return read_only_; }
    // Commits that had something to write, and how many of them failed (read-only ones not counted).
    int commits_tried() const { return commits_tried_; }
    int commits_failed() const { return commits_failed_; }
    // The latest problem the player should hear of (the store unreadable, a commit that failed), in
    // words fit for a notice; empty once a commit succeeds again.
    const std::string& notice() const;
    // Sets a read value aside: it is written to the rejected-values file with the reason, logged as an
    // error with its key, and removed from the working state, so callers see no entry and use their
    // default. For values that decode but do not make sense to their caller (wrong kind, bad shape).
    void reject(const std::string& key, const std::string& reason);

    // The checksum a row of the file carries for this entry.
    static uint32_t row_checksum(const PrefEntry& e);
    // One number for the whole committed state, so that two states compare in a log line. Every commit
    // logs the state it is about to make permanent ("Preference store: saving N entries (state 1a2b3c4d)")
    // before it starts, which is how the kill harness tells what a killed process had committed.
    uint32_t digest() const;

  private:
    enum class OpenResult { Ok, Corrupt, Failed };
    struct Rejected {
        std::string key;
        std::string reason;
        std::string raw; // the row as read, for whoever looks at the file later
    };

    OpenResult open_db(std::string* reason);
    bool connect(std::string* reason); // pragmas and table on the open connection
    bool move_aside(std::string* aside, std::string* reason);
    void keep_rejected(const std::vector<Rejected>& rows);
    void close_db();
    const PrefEntry* find(const std::string& key) const;
    PrefEntry& pending_entry(const std::string& key, PrefEntry::Kind kind);
    void clear_pending();

    sqlite3* db_ = nullptr;
    std::string path_;
    bool loaded_ = false;
    bool reconnect_ = false; // a commit failed: the next one starts on a fresh connection
    bool read_only_ = false; // the player's file has no write bit: opened read-only, never written
    bool said_read_only_ = false;
    int commits_tried_ = 0, commits_failed_ = 0;
    std::string notice_;
    std::map<std::string, PrefEntry> committed_;
    std::map<std::string, PrefEntry> pending_;
    static constexpr size_t kSpareEntries = 64;
    std::vector<std::map<std::string, PrefEntry>::node_type> spare_; // nodes of committed writes, for the next ones
    std::vector<Rejected> rejected_; // rows left out at open, written aside once the file is judged
};

} // namespace eng
