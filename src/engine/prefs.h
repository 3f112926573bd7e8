// The engine's persistent key/value preference store (integers, floats, texts), kept in one SQLite file.
// Writes land in an in-memory working state; commit() makes all of them durable in one transaction.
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

    // Opens or creates <dir>/prefs.sqlite (creating dir with parents). A corrupt or unreadable database is
    // moved aside to prefs.sqlite.corrupt-<UTC timestamp> (with its -wal, -journal and -shm), logged as an
    // error naming both paths, and a fresh store is started; that still returns true. Returns false (and
    // sets *error) only when no store can be opened at all.
    bool open(const std::string& dir, std::string* error = nullptr);
    void close(); // drops pending writes, does not commit
    bool is_open() const;
    const std::string& path() const;

    // Reads and writes see the working state: pending writes over what is committed.
    bool has_key(const std::string& key) const;
    int get_int(const std::string& key, int def) const; // a key stored as another kind gives def
    float get_float(const std::string& key, float def) const;
    std::string get_string(const std::string& key, const std::string& def) const;
    void set_int(const std::string& key, int v);
    void set_float(const std::string& key, float v);
    void set_string(const std::string& key, const std::string& v);

    // Writes every pending entry in one transaction. On failure logs an error, keeps the pending writes
    // and returns false.
    bool commit();
    std::vector<PrefEntry> committed_entries() const; // ordered by key
    size_t pending_count() const;

  private:
    enum class OpenResult { Ok, Corrupt, Failed };

    OpenResult open_db(std::string* reason);
    bool move_aside(std::string* aside, std::string* reason);
    void close_db();
    const PrefEntry* find(const std::string& key) const;

    sqlite3* db_ = nullptr;
    std::string path_;
    std::map<std::string, PrefEntry> committed_;
    std::map<std::string, PrefEntry> pending_;
};

} // namespace eng
