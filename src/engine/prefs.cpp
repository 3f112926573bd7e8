// SQLite-backed preference store. The file holds one table, prefs(key, kind, ival, fval, sval); the
// whole table is mirrored in memory at open, so reads never touch the disk. A damaged file is kept for
// inspection under a new name instead of being overwritten.
#include "engine/prefs.h"

#include "engine/files.h"
#include "engine/log.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace eng {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "prefs.sqlite";
// Every file SQLite may keep next to the database; a stale journal left beside a fresh file would be
// replayed into it, so these move together with the damaged database.
constexpr const char* kSideFiles[] = {"-wal", "-journal", "-shm"};

// Prepared statement that finalizes itself, so early returns cannot leak it.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
    int prepare_rc() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

std::string column_text(sqlite3_stmt* stmt, int col) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    if (!text) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

// Result codes that say the file itself cannot be used, as opposed to a passing condition (locked,
// out of memory) where moving the file aside would be wrong.
bool is_damage(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_FORMAT:
        return true;
    default:
        return false;
    }
}

bool any_file_exists(const std::string& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) return true;
    for (const char* side : kSideFiles)
        if (fs::exists(fs::symlink_status(path + side, ec))) return true;
    return false;
}

std::string utc_timestamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Looks at the file before SQLite does: SQLite treats a file shorter than a page as an empty database
// and deletes the -wal beside it, which would destroy the very data we mean to keep. Empty when there
// is no file at all or it is plausibly a database.
std::string file_problem(const std::string& path) {
    std::error_code ec;
    auto st = fs::status(path, ec);
    bool exists = fs::exists(st);
    if (exists && !fs::is_regular_file(st)) return "not a regular file";
    ec.clear(); // status reports a missing file through ec as well
    auto size = exists ? fs::file_size(path, ec) : 0;
    if (ec) return "unreadable: " + ec.message();
    if (size == 0) {
        for (const char* side : {"-wal", "-journal"}) {
            auto side_size = fs::file_size(path + side, ec);
            if (!ec && side_size > 0)
                return std::string(exists ? "empty" : "missing") + ", with a leftover " + side;
        }
        return {};
    }
    static constexpr char kMagic[] = "SQLite format 3"; // with its NUL: the start of every 100-byte header
    char head[sizeof kMagic] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(head, sizeof head)) return in.is_open() ? "not an SQLite database" : "unreadable";
    if (size < 100 || std::memcmp(head, kMagic, sizeof kMagic) != 0) return "not an SQLite database";
    return {};
}

uint32_t float_bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// Reads one row of the prefs table; a row that does not fit its kind means the file is not ours to trust.
bool decode_row(sqlite3_stmt* st, PrefEntry* e, std::string* problem) {
    if (sqlite3_column_type(st, 0) != SQLITE_TEXT || sqlite3_column_type(st, 1) != SQLITE_INTEGER) {
        *problem = "malformed row";
        return false;
    }
    e->key = column_text(st, 0);
    int ival_type = sqlite3_column_type(st, 2);
    switch (sqlite3_column_int64(st, 1)) {
    case 0:
        e->kind = PrefEntry::Kind::Int;
        e->i = sqlite3_column_int64(st, 2);
        if (ival_type == SQLITE_INTEGER) return true;
        break;
    case 1: {
        // The exact bits live in ival: SQLite's REAL loses the sign of zero and turns NaN into NULL.
        e->kind = PrefEntry::Kind::Float;
        int64_t bits = sqlite3_column_int64(st, 2);
        int fval_type = sqlite3_column_type(st, 3);
        if (ival_type == SQLITE_INTEGER && bits >= 0 && bits <= int64_t{UINT32_MAX}) {
            e->f = std::bit_cast<float>(static_cast<uint32_t>(bits));
            return true;
        }
        if (ival_type == SQLITE_NULL && (fval_type == SQLITE_FLOAT || fval_type == SQLITE_INTEGER)) {
            e->f = static_cast<float>(sqlite3_column_double(st, 3));
            return true;
        }
        break;
    }
    case 2:
        e->kind = PrefEntry::Kind::String;
        if (sqlite3_column_type(st, 4) != SQLITE_TEXT) break; // asked before reading: reads convert
        e->s = column_text(st, 4);
        return true;
    default:
        *problem = "unknown kind in entry " + e->key;
        return false;
    }
    *problem = "malformed value in entry " + e->key;
    return false;
}

} // namespace

PrefStore::PrefStore() = default;

PrefStore::~PrefStore() {
    close();
}

bool PrefStore::open(const std::string& dir, std::string* error) {
    close();
    auto fail = [&](const std::string& text) {
        Log::error(text);
        if (error) *error = text;
        return false;
    };

    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return fail("Preference store: cannot create directory " + dir + ": " + ec.message());
    }
    path_ = dir.empty() ? std::string(kFileName) : (fs::path(dir) / kFileName).string();

    std::string reason;
    OpenResult result = open_db(&reason);
    if (result == OpenResult::Corrupt) {
        std::string aside;
        std::string move_reason;
        if (!move_aside(&aside, &move_reason))
            return fail("Preference store " + path_ + " is unusable (" + reason +
                        ") and could not be moved aside: " + move_reason);
        Log::error("Preference store " + path_ + " is corrupt or unreadable (" + reason + "); moved it to " +
                   aside + " and started a fresh one.");
        result = open_db(&reason);
    }
    if (result != OpenResult::Ok) return fail("Preference store: cannot open " + path_ + ": " + reason);
    // The player's saves are theirs alone; SQLite gives its journals the same mode.
    if (!make_file_private(path_)) Log::warning("Preference store: cannot make " + path_ + " private");
    make_file_private(path_ + "-wal"); // the write-ahead files, when this open has made them already
    make_file_private(path_ + "-shm");
    return true;
}

PrefStore::OpenResult PrefStore::open_db(std::string* reason) {
    committed_.clear();
    pending_.clear();

    // Classifies a failure, closing the connection so that the file can be renamed.
    auto failed = [&](int rc, const std::string& what) {
        *reason = what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        close_db();
        return is_damage(rc) && any_file_exists(path_) ? OpenResult::Corrupt : OpenResult::Failed;
    };
    auto wrong_content = [&](const std::string& what) {
        *reason = what;
        close_db();
        return OpenResult::Corrupt;
    };

    if (std::string problem = file_problem(path_); !problem.empty()) return wrong_content(problem);

    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return failed(rc, "open");
    // Another process holding the file is not damage; wait a little instead of failing at once.
    sqlite3_busy_timeout(db_, 2000);

    // Everything up to the loaded rows only reads, so a file judged damaged is moved aside unchanged.
    {
        Statement check(db_, "PRAGMA quick_check");
        if (!check.ok()) return failed(check.prepare_rc(), "integrity check");
        rc = sqlite3_step(check.get());
        if (rc != SQLITE_ROW) return failed(rc, "integrity check");
        std::string verdict = column_text(check.get(), 0);
        if (verdict != "ok") {
            // The report can run to many lines; a short one-line cut of it is enough for the log.
            std::replace(verdict.begin(), verdict.end(), '\n', ' ');
            return wrong_content("integrity check: " + verdict.substr(0, 200));
        }
    }

    bool have_table = false;
    {
        Statement tables(db_, "SELECT name FROM sqlite_master WHERE type = 'table'");
        if (!tables.ok()) return failed(tables.prepare_rc(), "schema");
        while ((rc = sqlite3_step(tables.get())) == SQLITE_ROW) {
            std::string name = column_text(tables.get(), 0);
            if (name != "prefs") return wrong_content("unexpected table " + name);
            have_table = true;
        }
        if (rc != SQLITE_DONE) return failed(rc, "schema");
    }

    if (have_table) {
        static const char* const kColumns[] = {"key", "kind", "ival", "fval", "sval"};
        Statement info(db_, "PRAGMA table_info(prefs)");
        if (!info.ok()) return failed(info.prepare_rc(), "schema");
        size_t n = 0;
        while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
            std::string name = column_text(info.get(), 1);
            bool pk = sqlite3_column_int(info.get(), 5) != 0;
            if (n >= std::size(kColumns) || name != kColumns[n] || pk != (n == 0))
                return wrong_content("unexpected prefs table layout");
            ++n;
        }
        if (rc != SQLITE_DONE) return failed(rc, "schema");
        if (n != std::size(kColumns)) return wrong_content("unexpected prefs table layout");

        Statement rows(db_, "SELECT key, kind, ival, fval, sval FROM prefs");
        if (!rows.ok()) return failed(rows.prepare_rc(), "read");
        while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
            PrefEntry e;
            std::string problem;
            if (!decode_row(rows.get(), &e, &problem)) return wrong_content(problem);
            std::string key = e.key;
            committed_.emplace(std::move(key), std::move(e));
        }
        if (rc != SQLITE_DONE) return failed(rc, "read");
    }

    // A commit must survive a kill right after it returns.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        Statement st(db_, pragma);
        if (!st.ok()) return failed(st.prepare_rc(), pragma);
        rc = sqlite3_step(st.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(rc, pragma);
    }
    if (!have_table) {
        Statement create(db_, "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
                              "ival INTEGER, fval REAL, sval TEXT)");
        if (!create.ok()) return failed(create.prepare_rc(), "create table");
        rc = sqlite3_step(create.get());
        if (rc != SQLITE_DONE) return failed(rc, "create table");
    }
    return OpenResult::Ok;
}

bool PrefStore::move_aside(std::string* aside, std::string* reason) {
    std::string base = path_ + ".corrupt-" + utc_timestamp();
    std::string target = base;
    for (int n = 2; any_file_exists(target); ++n)
        target = base + "-" + std::to_string(n);

    std::error_code ec;
    // A side file left behind would be applied to the fresh database, so failing to move one fails the open.
    if (fs::exists(fs::symlink_status(path_, ec))) {
        fs::rename(path_, target, ec);
        if (ec) {
            *reason = "rename to " + target + ": " + ec.message();
            return false;
        }
    }
    for (const char* side : kSideFiles) {
        std::string from = path_ + side;
        if (!fs::exists(fs::symlink_status(from, ec))) continue;
        fs::rename(from, target + side, ec);
        if (ec) {
            *reason = "rename " + from + ": " + ec.message();
            return false;
        }
    }
    *aside = target;
    return true;
}

void PrefStore::close_db() {
    // close_v2 because open_db gives up with statements still in scope; the handle goes once they finalize.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void PrefStore::close() {
    close_db();
    committed_.clear();
    pending_.clear();
}

bool PrefStore::is_open() const {
    return db_ != nullptr;
}

const std::string& PrefStore::path() const {
    return path_;
}

const PrefEntry* PrefStore::find(const std::string& key) const {
    if (auto it = pending_.find(key); it != pending_.end()) return &it->second;
    if (auto it = committed_.find(key); it != committed_.end()) return &it->second;
    return nullptr;
}

bool PrefStore::has_key(const std::string& key) const {
    return find(key) != nullptr;
}

int PrefStore::get_int(const std::string& key, int def) const {
    const PrefEntry* e = find(key);
    if (!e || e->kind != PrefEntry::Kind::Int || e->i < INT_MIN || e->i > INT_MAX) return def;
    return static_cast<int>(e->i);
}

float PrefStore::get_float(const std::string& key, float def) const {
    const PrefEntry* e = find(key);
    if (!e || e->kind != PrefEntry::Kind::Float) return def;
    return static_cast<float>(e->f);
}

std::string PrefStore::get_string(const std::string& key, const std::string& def) const {
    const PrefEntry* e = find(key);
    if (!e || e->kind != PrefEntry::Kind::String) return def;
    return e->s;
}

void PrefStore::set_int(const std::string& key, int v) {
    PrefEntry e;
    e.key = key;
    e.kind = PrefEntry::Kind::Int;
    e.i = v;
    pending_[key] = std::move(e);
}

void PrefStore::set_float(const std::string& key, float v) {
    PrefEntry e;
    e.key = key;
    e.kind = PrefEntry::Kind::Float;
    e.f = v;
    pending_[key] = std::move(e);
}

void PrefStore::set_string(const std::string& key, const std::string& v) {
    PrefEntry e;
    e.key = key;
    e.kind = PrefEntry::Kind::String;
    e.s = v;
    pending_[key] = std::move(e);
}

bool PrefStore::commit() {
    if (!db_) {
        Log::error("Preference store: commit with no open database; " + std::to_string(pending_.size()) +
                   " pending writes kept.");
        return false;
    }
    if (pending_.empty()) return true;

    auto fail = [&](const std::string& what) {
        std::string text = "Preference store: commit to " + path_ + " failed at " + what + ": " +
                           sqlite3_errmsg(db_) + "; " + std::to_string(pending_.size()) +
                           " pending writes kept.";
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        Log::error(text);
        return false;
    };

    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("begin");
    {
        Statement upsert(db_, "INSERT INTO prefs(key, kind, ival, fval, sval) VALUES(?1, ?2, ?3, ?4, ?5) "
                              "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, ival = excluded.ival, "
                              "fval = excluded.fval, sval = excluded.sval");
        if (!upsert.ok()) return fail("prepare");
        sqlite3_stmt* st = upsert.get();
        for (const auto& [key, e] : pending_) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            int rc = sqlite3_bind_text64(st, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            if (rc == SQLITE_OK) rc = sqlite3_bind_int(st, 2, static_cast<int>(e.kind));
            if (rc == SQLITE_OK) {
                switch (e.kind) {
                case PrefEntry::Kind::Int:
                    rc = sqlite3_bind_int64(st, 3, e.i);
                    break;
                case PrefEntry::Kind::Float:
                    rc = sqlite3_bind_int64(st, 3, float_bits(static_cast<float>(e.f)));
                    // Kept alongside the bits so the file reads sensibly with ordinary SQLite tools.
                    if (rc == SQLITE_OK) rc = sqlite3_bind_double(st, 4, e.f);
                    break;
                case PrefEntry::Kind::String:
                    rc = sqlite3_bind_text64(st, 5, e.s.data(), e.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
            }
            if (rc != SQLITE_OK) return fail("bind " + key);
            if (sqlite3_step(st) != SQLITE_DONE) return fail("write " + key);
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit");

    for (auto& [key, e] : pending_)
        committed_[key] = std::move(e);
    pending_.clear();
    return true;
}

std::vector<PrefEntry> PrefStore::committed_entries() const {
    std::vector<PrefEntry> out;
    out.reserve(committed_.size());
    for (const auto& [key, e] : committed_)
        out.push_back(e);
    return out;
}

size_t PrefStore::pending_count() const {
    return pending_.size();
}

} // namespace eng
