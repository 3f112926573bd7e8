// SQLite-backed preference store. The file holds one table, prefs(key, kind, ival, fval, sval); the
// whole table is mirrored in memory at open, so reads never touch the disk. A damaged file is kept for
// inspection under a new name instead of being overwritten; a file that merely cannot be read now is
// left alone.
//
// Columns by kind (0 Int, 1 Float, 2 String): the value sits in ival, ival (the float's bits) with a
// readable copy in fval, or sval. The row's checksum goes into a column the kind leaves empty: fval for
// Int and String, sval (8 hex digits) for Float. Readers that know no checksum never look there, so
// files stay readable both ways; rows without one (written before checksums) are taken as they are.
#include "engine/prefs.h"

#include "engine/files.h"
#include "engine/log.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Result codes that say the file itself is damaged. Everything else (permissions, I/O errors, a full
// disk, a lock, no memory) is a passing condition of the machine: the file is kept where it is.
bool is_damage(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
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

struct FileCheck {
    enum class Verdict { Fine, Damaged, Unreadable } verdict = Verdict::Fine;
    std::string text;
};

// Looks at the file before SQLite does: SQLite treats a file shorter than a page as an empty database
// and deletes the -wal beside it, which would destroy the very data we mean to keep.
FileCheck check_file(const std::string& path) {
    using V = FileCheck::Verdict;
    // One opened file looked at, never through a link, and without waiting on a pipe planted there.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno != ENOENT) {
        if (errno == ELOOP) return {V::Unreadable, "is a link, not a file"};
        return {V::Unreadable, std::string("unreadable: ") + std::strerror(errno)};
    }
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return {V::Unreadable, "unreadable: " + why};
    }
    if (fd >= 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {V::Unreadable, "not a regular file"};
    }
    bool exists = fd >= 0;
    auto size = exists ? static_cast<uint64_t>(st.st_size) : 0u;
    if (size == 0) {
        if (exists) ::close(fd);
        // Committed pages in a -wal need a database header first, so a -wal with content beside an empty
        // or missing file is what is left of a database. A -journal is not: making the very first header
        // goes through one, and a kill then leaves it beside an empty file. SQLite rolls that back.
        struct stat wal {};
        if (::lstat((path + "-wal").c_str(), &wal) == 0 && S_ISREG(wal.st_mode) && wal.st_size > 0)
            return {V::Damaged, std::string(exists ? "empty" : "missing") + ", with a leftover -wal"};
        return {};
    }
    static constexpr char kMagic[] = "SQLite format 3"; // with its NUL: the start of every 100-byte header
    char head[sizeof kMagic] = {};
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    int read_errno = errno;
    ::close(fd);
    if (got < 0) return {V::Unreadable, std::string("unreadable: ") + std::strerror(read_errno)};
    if (static_cast<size_t>(got) < sizeof head || size < 100 || std::memcmp(head, kMagic, sizeof kMagic) != 0)
        return {V::Damaged, "not an SQLite database"};
    return {};
}

uint32_t float_bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// The row as read, for the rejected-values file.
std::string raw_row(sqlite3_stmt* st) {
    nlohmann::json j;
    static const char* const kNames[] = {"key", "kind", "ival", "fval", "sval"};
    for (int c = 0; c < 5; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: j[kNames[c]] = sqlite3_column_int64(st, c); break;
        case SQLITE_FLOAT: j[kNames[c]] = sqlite3_column_double(st, c); break;
        case SQLITE_NULL: j[kNames[c]] = nullptr; break;
        default: j[kNames[c]] = column_text(st, c); break;
        }
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The stored checksum, when the row has one: nullopt-like through *has.
bool stored_checksum(sqlite3_stmt* st, PrefEntry::Kind kind, bool* has, uint32_t* sum) {
    *has = false;
    if (kind == PrefEntry::Kind::Float) {
        if (sqlite3_column_type(st, 4) == SQLITE_NULL) return true;
        std::string text = column_text(st, 4);
        if (text.size() != 8) return false;
        unsigned v = 0;
        for (char ch : text) {
            int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        *has = true;
        *sum = v;
        return true;
    }
    int type = sqlite3_column_type(st, 3);
    if (type == SQLITE_NULL) return true;
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
    double d = sqlite3_column_double(st, 3);
    if (!(d >= 0 && d <= double{UINT32_MAX}) || d != std::floor(d)) return false;
    *has = true;
    *sum = static_cast<uint32_t>(d);
    return true;
}

// Reads one row of the prefs table; false with *problem when the row cannot be trusted.
bool decode_row(sqlite3_stmt* st, PrefEntry* e, std::string* problem) {
    if (sqlite3_column_type(st, 0) != SQLITE_TEXT || sqlite3_column_type(st, 1) != SQLITE_INTEGER) {
        *problem = "malformed row";
        return false;
    }
    e->key = column_text(st, 0);
    int ival_type = sqlite3_column_type(st, 2);
    bool decoded = false;
    switch (sqlite3_column_int64(st, 1)) {
    case 0:
        e->kind = PrefEntry::Kind::Int;
        e->i = sqlite3_column_int64(st, 2);
        decoded = ival_type == SQLITE_INTEGER;
        break;
    case 1: {
        // The exact bits live in ival: SQLite's REAL loses the sign of zero and turns NaN into NULL.
        e->kind = PrefEntry::Kind::Float;
        int64_t bits = sqlite3_column_int64(st, 2);
        int fval_type = sqlite3_column_type(st, 3);
        if (ival_type == SQLITE_INTEGER && bits >= 0 && bits <= int64_t{UINT32_MAX}) {
            e->f = std::bit_cast<float>(static_cast<uint32_t>(bits));
            // The readable copy must agree with the bits; NaN has none (SQLite stores it as NULL).
            decoded = fval_type == SQLITE_NULL || (fval_type == SQLITE_FLOAT &&
                                                   sqlite3_column_double(st, 3) == static_cast<double>(static_cast<float>(e->f)));
        } else if (ival_type == SQLITE_NULL && (fval_type == SQLITE_FLOAT || fval_type == SQLITE_INTEGER)) {
            e->f = static_cast<float>(sqlite3_column_double(st, 3));
            decoded = true;
        }
        break;
    }
    case 2:
        e->kind = PrefEntry::Kind::String;
        if (sqlite3_column_type(st, 4) != SQLITE_TEXT) break; // asked before reading: reads convert
        e->s = column_text(st, 4);
        decoded = true;
        break;
    default:
        *problem = "unknown kind";
        return false;
    }
    if (!decoded) {
        *problem = "malformed value";
        return false;
    }
    bool has = false;
    uint32_t sum = 0;
    if (!stored_checksum(st, e->kind, &has, &sum)) {
        *problem = "malformed checksum";
        return false;
    }
    if (has && sum != PrefStore::row_checksum(*e)) {
        *problem = "checksum mismatch (the value was changed on disk)";
        return false;
    }
    return true;
}

std::string kind_name(PrefEntry::Kind k) {
    switch (k) {
    case PrefEntry::Kind::Int: return "int";
    case PrefEntry::Kind::Float: return "float";
    case PrefEntry::Kind::String: return "text";
    }
    return "?";
}

std::string entry_json(const PrefEntry& e) {
    nlohmann::json j{{"key", e.key}, {"kind", kind_name(e.kind)}};
    switch (e.kind) {
    case PrefEntry::Kind::Int: j["value"] = e.i; break;
    case PrefEntry::Kind::Float:
        j["value"] = std::isfinite(e.f) ? nlohmann::json(e.f) : nlohmann::json(std::to_string(e.f));
        break;
    case PrefEntry::Kind::String: j["value"] = e.s; break;
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

PrefStore::PrefStore() { spare_.reserve(kSpareEntries); }

PrefStore::~PrefStore() {
    close();
}

uint32_t PrefStore::row_checksum(const PrefEntry& e) {
    // FNV-1a over the key, the kind and the value's bytes; a changed byte anywhere in them shows.
    uint32_t h = 2166136261u;
    auto mix = [&h](const void* data, size_t n) {
        auto* p = static_cast<const unsigned char*>(data);
        for (size_t k = 0; k < n; ++k) {
            h ^= p[k];
            h *= 16777619u;
        }
    };
    mix(e.key.data(), e.key.size());
    unsigned char kind = static_cast<unsigned char>(e.kind) + 0x5a; // after the key, so "ab"+"c" differs from "a"+"bc"
    mix(&kind, 1);
    switch (e.kind) {
    case PrefEntry::Kind::Int: {
        unsigned char b[8];
        for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(static_cast<uint64_t>(e.i) >> (8 * k));
        mix(b, 8);
        break;
    }
    case PrefEntry::Kind::Float: {
        uint32_t bits = float_bits(static_cast<float>(e.f));
        unsigned char b[4];
        for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(bits >> (8 * k));
        mix(b, 4);
        break;
    }
    case PrefEntry::Kind::String:
        mix(e.s.data(), e.s.size());
        break;
    }
    return h;
}

namespace {
uint32_t digest_of(const std::map<std::string, PrefEntry>& entries) {
    uint32_t h = 2166136261u;
    for (const auto& [key, e] : entries) {
        uint32_t sum = PrefStore::row_checksum(e);
        for (int k = 0; k < 4; ++k) {
            h ^= (sum >> (8 * k)) & 0xffu;
            h *= 16777619u;
        }
    }
    return h;
}
} // namespace

bool PrefStore::open(const std::string& dir, std::string* error) {
    close();
    auto fail = [&](const std::string& text) {
        Log::error(text);
        notice_ = text;
        if (error) *error = text;
        return false;
    };

    if (!dir.empty()) {
        std::string why;
        if (!make_private_dir(dir, &why)) return fail("Preference store: cannot create directory " + why);
    }
    // The folder may be a link (the player's choice); SQLite refuses links anywhere in the name it is
    // given, so it gets the folder's real path and only the file itself must not be a link.
    std::error_code real_ec;
    fs::path real = dir.empty() ? fs::path() : fs::canonical(dir, real_ec);
    if (real_ec) real = dir;
    path_ = dir.empty() ? std::string(kFileName) : (real / kFileName).string();
    read_only_ = false;
    said_read_only_ = false;
    commits_tried_ = commits_failed_ = 0;

    // Never through a link: the game's tables would be written into whatever it names.
    if (std::string link = is_link(path_) ? path_ : linked_journal(path_); !link.empty()) {
        notice_ = "Preference store " + link + " is a link, not a file; it is left alone, the game plays on and "
                  "saves nothing this session.";
        Log::error(notice_);
        return true;
    }
    {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
            read_only_ = true;
            notice_ = "Preference store " + path_ + " is read-only: the game plays with what it holds, and this "
                      "session's progress will not be kept.";
            Log::warning(notice_);
        }
    }
    std::string reason;
    OpenResult result = open_db(&reason);
    if (result == OpenResult::Corrupt) {
        std::string aside;
        std::string move_reason;
        if (!move_aside(&aside, &move_reason)) {
            // Nothing was changed; as for an unreadable file, the game plays on without touching it.
            close_db();
            committed_.clear();
            rejected_.clear();
            loaded_ = false;
            notice_ = "Preference store " + path_ + " is damaged (" + reason + ") and could not be moved aside: " +
                      move_reason + "; nothing is saved this session.";
            Log::error(notice_);
            return true;
        }
        Log::error("Preference store " + path_ + " is corrupt (" + reason + "); moved it to " + aside +
                   " and started a fresh one.");
        result = open_db(&reason);
    }
    if (result != OpenResult::Ok) {
        // Kept where it is: the next start, with the disk or the permissions mended, finds it all again.
        notice_ = "Preference store " + path_ + " cannot be read (" + reason +
                  "); it is left as it is, the game plays on without it and saves nothing this session.";
        Log::error(notice_);
        return true;
    }
    if (!rejected_.empty() && !read_only_) keep_rejected(rejected_);
    rejected_.clear();
    // The file was made 0600 before SQLite opened it; one an earlier build left 0644 loses the bits
    // others had. Bits are only ever taken off: a read-only save stays read-only.
    for (const char* side : {"", "-wal", "-shm"}) tighten_file(path_ + side);
    return true;
}

PrefStore::OpenResult PrefStore::open_db(std::string* reason) {
    committed_.clear();
    clear_pending();
    rejected_.clear();
    loaded_ = false;
    reconnect_ = false;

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

    FileCheck file = check_file(path_);
    if (file.verdict == FileCheck::Verdict::Damaged) return wrong_content(file.text);
    if (file.verdict == FileCheck::Verdict::Unreadable) {
        *reason = file.text;
        return OpenResult::Failed;
    }

    if (!read_only_) {
        std::string why;
        if (!create_private_file(path_, &why)) {
            *reason = why;
            return OpenResult::Failed;
        }
    }
    int rc = sqlite3_open_v2(path_.c_str(), &db_,
                             (read_only_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                                 SQLITE_OPEN_NOFOLLOW,
                             nullptr);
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
            if (!decode_row(rows.get(), &e, &problem)) {
                // One bad row costs that value, not the whole store.
                rejected_.push_back({column_text(rows.get(), 0), problem, raw_row(rows.get())});
                continue;
            }
            std::string key = e.key;
            committed_.emplace(std::move(key), std::move(e));
        }
        if (rc != SQLITE_DONE) return failed(rc, "read");
    }
    loaded_ = true;

    // A read-only save is read and no more: not even the journal mode is changed.
    if (read_only_) return OpenResult::Ok;
    // From here on the file is ours and readable; a failure to make it writable is not a reason to
    // forget what it holds. Commits report it and try again.
    if (!connect(reason)) {
        Log::error("Preference store " + path_ + " can be read but not written (" + *reason +
                   "); the game plays on and tries again at the next save.");
        notice_ = "The game cannot save to " + path_ + " (" + *reason + ").";
        close_db();
        reconnect_ = true;
    }
    return OpenResult::Ok;
}

bool PrefStore::connect(std::string* reason) {
    // A commit must survive a kill right after it returns.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
        Statement st(db_, pragma);
        int rc = st.ok() ? sqlite3_step(st.get()) : st.prepare_rc();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *reason = std::string(pragma) + ": " + sqlite3_errmsg(db_);
            return false;
        }
        // WAL cannot always be had (a read-only folder); the answer is the mode in force.
        if (std::string_view(pragma).find("journal_mode") != std::string_view::npos &&
            column_text(st.get(), 0) != "wal") {
            *reason = "cannot switch to write-ahead logging";
            return false;
        }
    }
    Statement create(db_, "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
                          "ival INTEGER, fval REAL, sval TEXT)");
    int rc = create.ok() ? sqlite3_step(create.get()) : create.prepare_rc();
    if (rc != SQLITE_DONE) {
        *reason = std::string("create table: ") + sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

void PrefStore::keep_rejected(const std::vector<Rejected>& rows) {
    std::string base = path_ + ".rejected-" + utc_timestamp();
    std::string target = base + ".json";
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n)
        target = base + "-" + std::to_string(n) + ".json";
    std::string text;
    for (const Rejected& r : rows)
        text += "{\"reason\": " + nlohmann::json(r.reason).dump() + ", \"row\": " + r.raw + "}\n";

    // Written whole and renamed, so a reader never sees half of it.
    std::string tmp = target + ".tmp";
    bool written = false;
    if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
        written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        written = std::fflush(f) == 0 && written;
        written = std::fclose(f) == 0 && written;
    }
    if (written) {
        fs::rename(tmp, target, ec);
        written = !ec;
    }
    if (!written) fs::remove(tmp, ec);
    for (const Rejected& r : rows) {
        std::string key = r.key.empty() ? "(no key)" : r.key;
        Log::error(key + " : Stored value rejected (" + r.reason + "), " +
                   (written ? "kept aside in " + target : "and it could not be kept aside") + "; the default is used.");
    }
}

void PrefStore::reject(const std::string& key, const std::string& reason) {
    const PrefEntry* e = find(key);
    if (!e) return;
    keep_rejected({{key, reason, entry_json(*e)}});
    committed_.erase(key);
    pending_.erase(key);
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
    clear_pending();
    rejected_.clear();
    loaded_ = false;
    reconnect_ = false;
    notice_.clear();
}

bool PrefStore::loaded() const {
    return loaded_;
}

const std::string& PrefStore::notice() const {
    return notice_;
}

bool PrefStore::is_open() const {
    return loaded_;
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

bool PrefStore::kind_of(const std::string& key, PrefEntry::Kind* kind) const {
    const PrefEntry* e = find(key);
    if (e && kind) *kind = e->kind;
    return e != nullptr;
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

// The pending entry for `key`, blank but for its key. A key written again reuses its entry, and a key
// new since the last commit takes a node that an earlier commit left spare, so that saving a value in
// play (a coin, a gem) allocates nothing.
PrefEntry& PrefStore::pending_entry(const std::string& key, PrefEntry::Kind kind) {
    auto it = pending_.find(key);
    if (it == pending_.end()) {
        if (!spare_.empty()) {
            auto node = std::move(spare_.back());
            spare_.pop_back();
            node.key() = key;
            it = pending_.insert(std::move(node)).position;
        } else {
            it = pending_.try_emplace(key).first;
        }
    }
    PrefEntry& e = it->second;
    e.key.assign(key);
    e.kind = kind;
    e.i = 0;
    e.f = 0;
    e.s.clear();
    return e;
}

void PrefStore::clear_pending() {
    while (!pending_.empty() && spare_.size() < kSpareEntries)
        spare_.push_back(pending_.extract(pending_.begin()));
    pending_.clear();
}

void PrefStore::set_int(const std::string& key, int v) { pending_entry(key, PrefEntry::Kind::Int).i = v; }

void PrefStore::set_float(const std::string& key, float v) { pending_entry(key, PrefEntry::Kind::Float).f = v; }

void PrefStore::set_string(const std::string& key, const std::string& v) { pending_entry(key, PrefEntry::Kind::String).s = v; }

bool PrefStore::commit() {
    if (!loaded_) {
        // The file could not be read: writing the session's values over it would lose what it holds.
        Log::error("Preference store: nothing saved, the player's data could not be read at start; " +
                   std::to_string(pending_.size()) + " pending writes kept.");
        if (!pending_.empty() && !read_only_) {
            ++commits_tried_;
            ++commits_failed_;
        }
        return false;
    }
    if (pending_.empty()) return true;
    if (read_only_) {
        // Made writable again during the session: this commit goes through on a fresh connection.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0) {
            read_only_ = false;
            reconnect_ = true;
        }
    }
    if (read_only_) {
        // The player froze this save: nothing is written, and that is said once, not at every commit.
        if (!said_read_only_)
            Log::warning("Preference store: " + path_ + " is read-only; " + std::to_string(pending_.size()) +
                         " changes are not kept.");
        said_read_only_ = true;
        return false;
    }
    ++commits_tried_;

    auto report = [&](const std::string& text) {
        ++commits_failed_;
        Log::error(text);
        notice_ = "The game could not save your progress (" + text + ").";
        reconnect_ = true;
        return false;
    };
    if (reconnect_ || !db_) {
        // The connection that failed may have been opened read-only or lost its files; start again.
        close_db();
        int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
        std::string reason;
        if (rc != SQLITE_OK) reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        else sqlite3_busy_timeout(db_, 2000);
        if (rc != SQLITE_OK || !connect(&reason)) {
            close_db();
            return report("Preference store: commit to " + path_ + " failed: " + reason + "; " +
                          std::to_string(pending_.size()) + " pending writes kept");
        }
    }

    auto fail = [&](const std::string& what) {
        std::string text = "Preference store: commit to " + path_ + " failed at " + what + ": " +
                           sqlite3_errmsg(db_) + "; " + std::to_string(pending_.size()) +
                           " pending writes kept";
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return report(text);
    };

    {
        std::map<std::string, PrefEntry> after = committed_;
        for (const auto& [key, e] : pending_) after[key] = e;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(digest_of(after)));
        Log::info("Preference store: saving " + std::to_string(pending_.size()) + " entries (state " + hex + ")");
    }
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
            const uint32_t sum = row_checksum(e);
            int rc = sqlite3_bind_text64(st, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            if (rc == SQLITE_OK) rc = sqlite3_bind_int(st, 2, static_cast<int>(e.kind));
            if (rc == SQLITE_OK) {
                switch (e.kind) {
                case PrefEntry::Kind::Int:
                    rc = sqlite3_bind_int64(st, 3, e.i);
                    if (rc == SQLITE_OK) rc = sqlite3_bind_double(st, 4, sum);
                    break;
                case PrefEntry::Kind::Float: {
                    rc = sqlite3_bind_int64(st, 3, float_bits(static_cast<float>(e.f)));
                    // Kept alongside the bits so the file reads sensibly with ordinary SQLite tools.
                    if (rc == SQLITE_OK) rc = sqlite3_bind_double(st, 4, e.f);
                    char hex[9];
                    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(sum));
                    if (rc == SQLITE_OK) rc = sqlite3_bind_text(st, 5, hex, 8, SQLITE_TRANSIENT);
                    break;
                }
                case PrefEntry::Kind::String:
                    rc = sqlite3_bind_text64(st, 5, e.s.data(), e.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                    if (rc == SQLITE_OK) rc = sqlite3_bind_double(st, 4, sum);
                    break;
                }
            }
            if (rc != SQLITE_OK) return fail("bind " + key);
            if (sqlite3_step(st) != SQLITE_DONE) return fail("write " + key);
        }
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("commit");

    for (auto& [key, e] : pending_)
        committed_[key] = e;
    clear_pending();
    reconnect_ = false;
    if (!notice_.empty()) {
        Log::info("Preference store: saving to " + path_ + " works again.");
        notice_.clear();
    }
    return true;
}

uint32_t PrefStore::digest() const {
    return digest_of(committed_);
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

std::string PrefStore::pragma(const char* name) const {
    if (!db_) return {};
    std::string sql = std::string("PRAGMA ") + name;
    Statement st(db_, sql.c_str());
    return st.ok() && sqlite3_step(st.get()) == SQLITE_ROW ? column_text(st.get(), 0) : std::string();
}

} // namespace eng
