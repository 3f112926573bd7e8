/*
 * Answers sign-in, achievement, score and screen requests on the local machine, with one State
 * shared behind one mutex. A request is logged as an entry in a list, its outcome is mostly
 * settled at that moment, and a completion is queued on the games thread. After the delay that
 * completion updates the state and the SQLite file, writes the result into the entry by its index
 * and calls the caller back with the lock released. start has to come first, since requests made
 * before it only log a warning. Without a database the rest keeps working: achievements stay in
 * memory and scores complete with false.
 */
#include "sdk/games.h"

#include "engine/files.h"
#include "engine/log.h"
#include "sdk/kept_list.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sdk::games {

using nlohmann::json;

namespace {

// Everything the functions below share. Both the callers' threads and the games thread reach it,
// so take the mutex before touching a field. The mutex is not recursive, so a function that locks
// it must not be called with it held; helpers that expect it held end in _locked.
struct State {
    std::mutex mutex;
    bool running = false;
    GamesSettings settings;
    std::string db_path;
    // Null while no database is open. Statement accepts that and tests false, so queries then
    // return nothing and inserts report failure without a separate check.
    sqlite3* db = nullptr;
    bool initialized = false;
    ClientConfiguration config;
    bool debug_log = false;
    bool activated = false;
    bool signed_in = false;
    std::map<std::string, Achievement> achievements;
    // The lists hold one entry for each request made, in order, and dump returns them. Completions
    // find their entry again by index, so entries must not be reordered or removed while requests
    // are pending.
    KeptList signins;
    KeptList requests;    // achievement progress and increments
    KeptList submissions; // leaderboard scores
    KeptList screens;
    std::vector<ScreenRequest> screen_requests; // not yet taken by the front-end
    std::string daily_day; // while set, scores go to this day's daily board instead
};

// The static is built on first use, and the language makes that safe when two threads arrive
// together.
State& state() {
    static State s;
    return s;
}

void warn_not_started(const char* what) {
    eng::Log::warning(std::string("games stand-in: ") + what + " ignored, the SDK stand-in is not started");
}

// A prepared statement that finalizes itself.
class Statement {
  public:
    // A null database or SQL that does not compile leaves stmt_ null instead of throwing, so test
    // the object before binding or stepping.
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // Not copyable, because two owners would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go away before the statement
// runs. The length is passed explicitly, so the text is not cut at an embedded zero byte.
void bind_text(sqlite3_stmt* st, int index, const std::string& text) {
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* st, int index) {
    // An SQL NULL gives a null pointer here and becomes an empty string. The byte count is asked
    // for after the text, because fetching the text may convert the value and change its length.
    auto* p = sqlite3_column_text(st, index);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(st, index)))
             : std::string();
}

// Opens the file and checks it. SQLITE_OK, or the result code that stopped it (the connection closed).
// The file is made 0600 before SQLite sees it (its journals take the same mode), and never through a
// link; SQLite opens it and its journals with O_NOFOLLOW too.
int try_open(State& s) {
    std::string why;
    if (std::string link = eng::linked_journal(s.db_path); !link.empty()) {
        eng::Log::error("games stand-in: " + link + ": is a link, not a file; it is left alone");
        return SQLITE_CANTOPEN;
    }
    if (!eng::create_private_file(s.db_path, &why)) {
        eng::Log::error("games stand-in: " + why);
        return SQLITE_CANTOPEN;
    }
    int rc = sqlite3_open_v2(s.db_path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // Opening does not yet read the file's contents, so damage would otherwise show up only at
        // some later query. The check forces the read: a healthy file answers with a single row,
        // "ok".
        rc = sqlite3_prepare_v2(s.db, "PRAGMA quick_check", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            // Any other text in the first row describes damage and is turned into SQLITE_CORRUPT,
            // which open_db recognises. A step that fails outright keeps its own code, such as
            // SQLITE_NOTADB.
            if (rc == SQLITE_ROW) rc = column_text(st, 0) == "ok" ? SQLITE_OK : SQLITE_CORRUPT;
        }
        // Finalized before the close below, since sqlite3_close refuses a connection that still
        // has statements. After a failed prepare the pointer is null and this does nothing.
        sqlite3_finalize(st);
    }
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a connection, so it is closed in that case as well.
        // Afterwards s.db is null whenever the result is not SQLITE_OK.
        sqlite3_close(s.db);
        s.db = nullptr;
    }
    return rc;
}

// The tables this store makes, with their columns in order.
const std::map<std::string, std::vector<std::string>>& our_tables() {
    // Must match the CREATE TABLE statements in open_db, names and order included. If a column
    // were added there but not here, the next start would take the game's own file for a foreign
    // one and move it aside. SQLite itself makes sqlite_sequence for the AUTOINCREMENT ids, so it
    // belongs in the list.
    static const std::map<std::string, std::vector<std::string>> t{
        {"scores", {"id", "leaderboard", "player", "score", "time"}},
        {"daily_scores", {"id", "day", "player", "score", "time"}},
        {"achievements", {"id", "percent", "steps", "revealed", "unlocked"}},
        {"sqlite_sequence", {"name", "seq"}},
    };
    return t;
}

// Empty when every table in the file is one of ours with our columns (or there are none yet), else
// what is foreign about it. A file of another program would take our tables beside its own, or refuse
// every score with a table of the same name and other columns.
std::string foreign_schema(sqlite3* db) {
    std::vector<std::string> tables;
    {
        Statement st(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        if (!st) return "its tables cannot be listed";
        while (sqlite3_step(st.get()) == SQLITE_ROW) tables.push_back(column_text(st.get(), 0));
    }
    // A file with no tables skips this loop and passes, which is how a newly created one is
    // accepted. Only tables are looked at; indexes do not count.
    for (auto& t : tables) {
        auto it = our_tables().find(t);
        if (it == our_tables().end()) return "a table '" + t + "' of another program";
        std::vector<std::string> columns;
        Statement st(db, ("PRAGMA table_info(\"" + t + "\")").c_str());
        if (!st) return "the table '" + t + "' cannot be read";
        while (sqlite3_step(st.get()) == SQLITE_ROW) columns.push_back(column_text(st.get(), 1));
        // Compares number, names and order together, so the same columns in another order also
        // count as foreign.
        if (columns != it->second) return "the table '" + t + "' has other columns";
    }
    return {};
}

// Moves the file (and its journals) aside under `aside`. False with *why.
bool move_aside(const std::string& path, const std::string& aside, std::string* why) {
    std::error_code ec;
    // The main file goes first. An error at any rename ends the work and returns false, and
    // whatever was already renamed stays under its new name.
    std::filesystem::rename(path, aside, ec);
    // A journal left behind would sit beside the fresh database under the name SQLite expects and
    // could be applied to it. Each one gets the new base name with its old suffix, so it still
    // belongs to the file that was moved: "games.sqlite-wal" becomes
    // "games.sqlite.corrupt-1700000000-wal".
    for (const char* side : {"-wal", "-journal", "-shm"}) {
        if (ec) break;
        std::error_code missing;
        // symlink_status looks at the name itself and does not follow it, so a link whose target
        // is gone is still found and moved.
        if (std::filesystem::exists(std::filesystem::symlink_status(path + side, missing)))
            std::filesystem::rename(path + side, aside + side, ec);
    }
    if (ec) *why = ec.message();
    return !ec;
}

// Whole seconds since the system clock's epoch, used as a suffix so that files set aside at
// different times get different names.
std::string now_seconds() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Opens the store in stages: folder, file and damage check, foreign-table check, schema, then the
// saved achievements. Each path that returns false leaves s.db null, which the queries rely on. It
// expects s.db to be null on entry and s.achievements to be empty, as start arranges.
bool open_db(State& s, const std::string& data_dir) {
    std::error_code ec;
    if (std::string made; !eng::make_private_dir(data_dir, &made)) eng::Log::warning("games stand-in: " + made);
    // SQLite refuses a link anywhere in the name: the folder (which may be a link) by its real path.
    std::filesystem::path real = std::filesystem::canonical(data_dir, ec);
    // If the real path cannot be resolved, the given name is used and try_open decides whether it
    // works.
    if (ec) real = data_dir;
    s.db_path = (real / "games.sqlite").string();
    int rc = try_open(s);
    // The low byte of an SQLite result is the primary code and higher bits only add detail.
    // SQLITE_CORRUPT_VTAB, for example, is 267, and 267 & 0xff is 11, which is SQLITE_CORRUPT.
    if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
        // As the preference store does: a damaged file is kept under another name and a fresh one
        // started, instead of an error at every start for ever. Other failures leave the file alone.
        std::string aside = s.db_path + ".corrupt-" + now_seconds(), why;
        if (!move_aside(s.db_path, aside, &why)) {
            eng::Log::error("games stand-in: " + s.db_path + " is damaged and could not be moved aside: " + why);
            return false;
        }
        eng::Log::error("games stand-in: " + s.db_path + " is damaged (" + sqlite3_errstr(rc) + "); moved it to " + aside +
                        " and started a fresh one.");
        rc = try_open(s);
    }
    if (rc != SQLITE_OK) return false;
    // Runs before the schema is applied, so that nothing is written into a file that belongs to
    // something else.
    if (std::string foreign = foreign_schema(s.db); !foreign.empty()) {
        // Another program's database under our name: kept for whoever made it, once, and ours started.
        sqlite3_close(s.db);
        s.db = nullptr;
        std::string aside = s.db_path + ".foreign-" + now_seconds(), why;
        // The connection is closed by now, so the file and its journals are no longer in use when
        // they are renamed.
        if (!move_aside(s.db_path, aside, &why)) {
            eng::Log::error("games stand-in: " + s.db_path + " is not a store of this game (" + foreign +
                            ") and could not be moved aside: " + why);
            return false;
        }
        eng::Log::warning("games stand-in: " + s.db_path + " is not a store of this game (" + foreign + "); moved it to " +
                          aside + " and started a fresh one.");
        if (try_open(s) != SQLITE_OK) return false;
    }
    // One transaction: the tables come together or not at all, and a start makes one journal, not five.
    const char* schema = "BEGIN;"
                         "CREATE TABLE IF NOT EXISTS scores ("
                         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " leaderboard TEXT NOT NULL,"
                         " player TEXT NOT NULL,"
                         " score INTEGER NOT NULL,"
                         " time REAL NOT NULL);"
                         "CREATE INDEX IF NOT EXISTS scores_by_board ON scores (leaderboard, score DESC);"
                         "CREATE TABLE IF NOT EXISTS daily_scores ("
                         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " day TEXT NOT NULL,"
                         " player TEXT NOT NULL,"
                         " score INTEGER NOT NULL,"
                         " time REAL NOT NULL);"
                         "CREATE INDEX IF NOT EXISTS daily_by_day ON daily_scores (day, score DESC);"
                         "CREATE TABLE IF NOT EXISTS achievements ("
                         " id TEXT PRIMARY KEY,"
                         " percent REAL NOT NULL,"
                         " steps INTEGER NOT NULL,"
                         " revealed INTEGER NOT NULL,"
                         " unlocked INTEGER NOT NULL);"
                         "COMMIT;";
    // sqlite3_exec stops at the first statement that fails, so COMMIT is not reached and the
    // transaction may still be open. The ROLLBACK ends it before the connection is closed.
    if (sqlite3_exec(s.db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(s.db);
        s.db = nullptr;
        return false;
    }
    // A file an earlier build made 0644 loses the bits others had; a read-only one stays read-only.
    eng::tighten_file(s.db_path);
    // The player's progress, as the service keeps it between sessions.
    Statement st(s.db, "SELECT id, percent, steps, revealed, unlocked FROM achievements ORDER BY id");
    if (st)
        while (sqlite3_step(st.get()) == SQLITE_ROW) {
            Achievement a;
            a.id = column_text(st.get(), 0);
            // Values from the file are brought back into range, since the columns carry no range
            // checks: a stored 130 loads as 100, and negative steps load as 0.
            a.percent = std::clamp(sqlite3_column_double(st.get(), 1), 0.0, 100.0);
            a.steps = std::max(0, sqlite3_column_int(st.get(), 2));
            a.revealed = sqlite3_column_int(st.get(), 3) != 0;
            a.unlocked = sqlite3_column_int(st.get(), 4) != 0;
            s.achievements[a.id] = a;
        }
    return true;
}

// Call with the lock held.
void store_achievement_locked(State& s, const Achievement& a) {
    // The id is the primary key, so REPLACE swaps the whole row. All the fields therefore have to
    // be bound, not just the changed ones. A failed write only logs a warning; the value in memory
    // stands and the request still succeeds.
    Statement st(s.db, "INSERT OR REPLACE INTO achievements (id, percent, steps, revealed, unlocked) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!st) return;
    bind_text(st.get(), 1, a.id);
    sqlite3_bind_double(st.get(), 2, a.percent);
    sqlite3_bind_int(st.get(), 3, a.steps);
    sqlite3_bind_int(st.get(), 4, a.revealed ? 1 : 0);
    sqlite3_bind_int(st.get(), 5, a.unlocked ? 1 : 0);
    if (sqlite3_step(st.get()) != SQLITE_DONE) eng::Log::warning("games stand-in: cannot store achievement " + a.id + " in " + s.db_path);
}

// Call with the lock held.
bool insert_score_locked(State& s, const std::string& board, int64_t score, double time) {
    // Each submission adds a row, even when the player already has a better one; the best score is
    // worked out when reading. False means that nothing was stored, a missing database included.
    Statement st(s.db, "INSERT INTO scores (leaderboard, player, score, time) VALUES (?1, ?2, ?3, ?4)");
    if (!st) return false;
    bind_text(st.get(), 1, board);
    bind_text(st.get(), 2, s.settings.player_id);
    sqlite3_bind_int64(st.get(), 3, score);
    sqlite3_bind_double(st.get(), 4, time);
    return sqlite3_step(st.get()) == SQLITE_DONE;
}

// Call with the lock held.
bool insert_daily_locked(State& s, const std::string& day, int64_t score, double time) {
    Statement st(s.db, "INSERT INTO daily_scores (day, player, score, time) VALUES (?1, ?2, ?3, ?4)");
    if (!st) return false;
    bind_text(st.get(), 1, day);
    bind_text(st.get(), 2, s.settings.player_id);
    sqlite3_bind_int64(st.get(), 3, score);
    sqlite3_bind_double(st.get(), 4, time);
    return sqlite3_step(st.get()) == SQLITE_DONE;
}

// The first day still kept when `day` is today, as YYYY-MM-DD; empty when `day` is no date.
std::string oldest_kept_day(const std::string& day) {
    int y = 0;
    unsigned m = 0, d = 0;
    // Checks length and dashes first, so that the fixed positions used below exist.
    if (day.size() != 10 || day[4] != '-' || day[7] != '-' ||
        std::sscanf(day.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return {};
    // sscanf also takes signs and leading blanks, so "2024-+1-05" would get through as January.
    // Requiring a digit at each of these positions rejects it.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (day[i] < '0' || day[i] > '9') return {};
    // The numbers can be well formed and still name no real day: 2023-02-30 fails ok().
    std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    if (!ymd.ok()) return {};
    // One less than kDailyDaysKept, because today counts as one of the days kept. With 30 kept,
    // 2024-03-01 goes back 29 days to 2024-02-01. Going through sys_days handles the month lengths
    // and leap years.
    std::chrono::year_month_day first{std::chrono::sys_days{ymd} - std::chrono::days{kDailyDaysKept - 1}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(first.year()), static_cast<unsigned>(first.month()),
                  static_cast<unsigned>(first.day()));
    return buf;
}

// Whether a request made now can succeed: answered by the activated platform, signed in, online.
bool can_succeed_locked(const State& s) {
    // Evaluated when the request is made and carried along with it. Going offline during the delay
    // does not fail a request that is already pending.
    return s.activated && s.signed_in && !s.settings.offline;
}

// A request the service answers later: recorded in `list` with the time it was made. None when the
// stand-in is not started; otherwise its place in the list and whether the service will grant it.
struct Recorded {
    size_t index;
    bool success;
};

std::optional<Recorded> record_request(KeptList State::*list, json entry, const char* what) {
    // The pointer to member picks which list of the shared State receives the entry, so progress,
    // increments and scores share this one path.
    auto& s = state();
    entry["time"] = thread().now(); // read before our lock: completions take it on the SDK thread
    std::unique_lock lock(s.mutex);
    if (!s.running) {
        lock.unlock();
        warn_not_started(what);
        return std::nullopt;
    }
    // The size before the append is the new entry's index. Both steps happen under one lock,
    // otherwise two callers could be given the same index.
    size_t index = (s.*list).size();
    (s.*list).push_back(std::move(entry));
    return Recorded{index, can_succeed_locked(s)};
}

// "goal" and "name" appear only when the settings define them for this id, so a reader of the dump
// must expect them to be missing.
json achievement_json(const Achievement& a, const GamesSettings& settings) {
    json j{{"id", a.id}, {"percent", a.percent}, {"steps", a.steps}, {"revealed", a.revealed}, {"unlocked", a.unlocked}};
    if (auto it = settings.achievement_steps.find(a.id); it != settings.achievement_steps.end()) j["goal"] = it->second;
    for (auto& info : settings.achievements)
        if (info.id == a.id) j["name"] = info.name;
    return j;
}

// Queues a request's completion after the request latency; `apply` runs on the games thread first
// and may turn a success into a failure.
void complete_later(bool success, std::function<bool(bool)> apply, Completion done) {
    double delay = 0;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        delay = s.settings.request_seconds;
    }
    // The lock was held only to copy the delay and is released before the job is queued.
    thread().schedule_after(delay, [success, apply = std::move(apply), done = std::move(done)] {
        // apply takes and releases the state's lock itself. The callback then runs without it and
        // may make another request straight away; under the lock that would deadlock.
        bool ok = apply(success);
        if (done) done(ok);
    });
}

void record_screen(const char* screen, const std::string& id) {
    auto& s = state();
    double now = thread().now();
    std::unique_lock lock(s.mutex);
    if (!s.running) {
        lock.unlock();
        warn_not_started("screen request");
        return;
    }
    // A screen request is accepted even when not activated or signed in. Those two flags are
    // stored with it so that the dump shows the situation at that moment.
    json e{{"screen", screen}, {"time", now}, {"activated", s.activated}, {"signed_in", s.signed_in}};
    // The two general screens name no board, so they get no id. The std::string makes this compare
    // the characters and not the pointers.
    if (screen != std::string("achievements") && screen != std::string("leaderboards")) e["id"] = id;
    s.screens.push_back(std::move(e));
    // Queued separately from the log above: take_screen_request removes entries from this queue,
    // while the log keeps its record.
    s.screen_requests.push_back({screen, id});
}

} // namespace

// Returns the builder so that calls can be chained; build() then hands out a copy of the collected
// options.
ClientConfigurationBuilder& ClientConfigurationBuilder::enable_saved_games() {
    config_.enable_saved_games = true;
    return *this;
}
ClientConfigurationBuilder& ClientConfigurationBuilder::request_email() {
    config_.request_email = true;
    return *this;
}
ClientConfigurationBuilder& ClientConfigurationBuilder::request_server_auth_code() {
    config_.request_server_auth_code = true;
    return *this;
}

// start resets the configuration and the flags set by the two functions below, so all three have
// to be called after it to have an effect.
void Platform::initialize_instance(const ClientConfiguration& config) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.initialized = true;
    s.config = config;
}

void Platform::set_debug_log_enabled(bool enabled) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.debug_log = enabled;
}

void Platform::activate() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.activated = true;
}

// The object has no fields of its own. Its methods work on the shared State, so start can reset
// everything while references to the platform stay valid.
Platform& Platform::instance() {
    static Platform p;
    return p;
}

void Platform::increment_achievement(const std::string& id, int32_t steps, Completion done) {
    auto r = record_request(&State::requests, json{{"kind", "increment"}, {"id", id}, {"steps", steps}},
                            "achievement increment");
    if (!r) return;
    size_t index = r->index;
    // The service refuses increments that are not forward steps.
    bool success = r->success && steps > 0;
    // An increment of zero or less is still recorded and completes with false after the usual
    // delay; it is not dropped silently.
    complete_later(
        success,
        [id, steps, index](bool ok) {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            if (ok) {
                // Creates the entry when this id is first reported, including ids the settings do
                // not define.
                Achievement& a = st.achievements[id];
                a.id = id;
                a.revealed = true;
                a.steps += steps;
                if (auto it = st.settings.achievement_steps.find(id);
                    it != st.settings.achievement_steps.end() && it->second > 0) {
                    // With a goal of 50 and 20 steps done, an increment of 10 gives 30 steps and
                    // 60 percent. Another 25 gives 55 steps; the percent is capped at 100 and the
                    // achievement unlocks. Without a positive goal only the steps grow, and
                    // percent and unlocked stay as they are.
                    a.percent = std::min(100.0, 100.0 * a.steps / it->second);
                    if (a.steps >= it->second) a.unlocked = true;
                }
                store_achievement_locked(st, a);
            }
            // Until this line runs the entry has no "success" key, which tells a pending request
            // from a finished one.
            st.requests[index]["success"] = ok;
            return ok;
        },
        std::move(done));
}

void Platform::show_leaderboard_ui(const std::string& leaderboard_id) {
    record_screen("leaderboard", leaderboard_id);
}

namespace social {

void authenticate_local_user(Completion done) {
    auto& s = state();
    double now = thread().now();
    bool success = false;
    double delay = 0;
    size_t index = 0;
    {
        std::unique_lock lock(s.mutex);
        if (!s.running) {
            lock.unlock();
            warn_not_started("sign-in");
            return;
        }
        // Settled at the call, so set_signin_ok and set_offline affect later sign-ins but not one
        // already waiting.
        success = s.activated && s.settings.signin_ok && !s.settings.offline;
        delay = s.settings.signin_seconds;
        index = s.signins.size();
        // The null marks a sign-in still in progress; the completion replaces it with true or
        // false and adds the time it finished.
        s.signins.push_back(json{{"time", now}, {"success", nullptr}});
    }
    thread().schedule_after(delay, [success, index, done = std::move(done)] {
        {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            // Assigned on failure too, so a failed attempt also signs out a player who was signed
            // in before.
            st.signed_in = success;
            st.signins[index]["success"] = success;
            st.signins[index]["completed"] = thread().now();
        }
        // Outside the block above, so the lock is free and the callback can ask for the sign-in
        // state or send requests.
        if (done) done(success);
    });
}

bool local_user_authenticated() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.signed_in;
}

void report_progress(const std::string& achievement_id, double percent, Completion done) {
    auto r = record_request(&State::requests, json{{"kind", "progress"}, {"id", achievement_id}, {"percent", percent}},
                            "achievement progress");
    if (!r) return;
    size_t index = r->index;
    bool success = r->success;
    complete_later(
        success,
        [achievement_id, percent, index](bool ok) {
            auto& st = state();
            std::lock_guard lock(st.mutex);
            if (ok) {
                Achievement& a = st.achievements[achievement_id];
                a.id = achievement_id;
                a.revealed = true;
                // Progress never goes down here: with 40 stored, a report of 25 leaves 40 and
                // still succeeds. A report of 150 is stored as 100 and unlocks the achievement
                // below.
                if (percent > a.percent) a.percent = std::min(percent, 100.0);
                if (percent >= 100.0) a.unlocked = true;
                store_achievement_locked(st, a);
            }
            st.requests[index]["success"] = ok;
            return ok;
        },
        std::move(done));
}

void report_score(int64_t score, const std::string& leaderboard_id, Completion done) {
    auto r = record_request(&State::submissions, json{{"leaderboard", leaderboard_id}, {"score", score}},
                            "score submission");
    if (!r) return;
    size_t index = r->index;
    bool success = r->success;
    // The board is the one of the moment the score was sent, even when the day ends before it lands.
    std::string day;
    {
        std::lock_guard lock(state().mutex);
        day = state().daily_day;
    }
    complete_later(
        success,
        [leaderboard_id, score, index, day](bool ok) {
            auto& st = state();
            std::unique_lock lock(st.mutex);
            // Stays true when the request was refused, so that the error below is logged only for
            // an insert that was tried and failed. Unlike an achievement, a score that cannot be
            // stored makes the request complete with false.
            bool stored = true;
            if (ok)
                stored = day.empty() ? insert_score_locked(st, leaderboard_id, score, thread().now())
                                     : insert_daily_locked(st, day, score, thread().now());
            st.submissions[index]["success"] = ok && stored;
            // Copied while locked, so the message after the unlock does not read shared state.
            std::string path = st.db_path;
            lock.unlock();
            if (!stored) eng::Log::error("games stand-in: cannot store a score in " + path);
            return ok && stored;
        },
        std::move(done));
}

void show_achievements_ui() {
    record_screen("achievements", {});
}
void show_leaderboard_ui() {
    record_screen("leaderboards", {});
}

} // namespace social

std::optional<ScreenRequest> take_screen_request() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.screen_requests.empty()) return std::nullopt;
    // Taken from the front, so the screens come out in the order the game asked for them.
    ScreenRequest r = s.screen_requests.front();
    s.screen_requests.erase(s.screen_requests.begin());
    return r;
}

std::vector<Achievement> achievements() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<Achievement> out;
    for (auto& [id, a] : s.achievements)
        out.push_back(a);
    return out;
}

std::vector<AchievementView> achievement_list() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<AchievementView> out;
    auto view = [&](const std::string& id, const std::string& name, const std::string& description, bool hidden) {
        AchievementView v;
        v.id = id;
        // An achievement without a name in the settings is shown under its id, which also covers
        // those the second loop adds.
        v.name = name.empty() ? id : name;
        v.description = description;
        if (auto it = s.settings.achievement_steps.find(id); it != s.settings.achievement_steps.end()) v.goal = it->second;
        bool revealed = false;
        if (auto it = s.achievements.find(id); it != s.achievements.end()) {
            v.percent = it->second.percent;
            v.steps = it->second.steps;
            v.unlocked = it->second.unlocked;
            revealed = it->second.revealed;
        }
        // Any successful report or increment sets revealed, and from then on a hidden achievement
        // is listed openly.
        v.hidden = hidden && !revealed;
        out.push_back(std::move(v));
    };
    for (auto& info : s.settings.achievements) view(info.id, info.name, info.description, info.hidden);
    // Adds reported achievements that the settings do not define. The map is sorted by key, so
    // they follow in id order.
    for (auto& [id, a] : s.achievements) {
        bool defined = false;
        for (auto& info : s.settings.achievements)
            if (info.id == id) defined = true;
        if (!defined) view(id, {}, {}, false);
    }
    return out;
}

std::optional<int64_t> best_score(const std::string& leaderboard_id) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    Statement st(s.db, "SELECT MAX(score) FROM scores WHERE leaderboard = ?1");
    if (!st) return std::nullopt;
    bind_text(st.get(), 1, leaderboard_id);
    // MAX over no rows still returns one row, holding NULL. The type check is what tells an empty
    // board from a real best score of 0.
    if (sqlite3_step(st.get()) != SQLITE_ROW || sqlite3_column_type(st.get(), 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(st.get(), 0);
}

std::vector<ScoreEntry> top_scores(const std::string& leaderboard_id, int limit) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<ScoreEntry> out;
    Statement st(s.db, "SELECT player, score, time FROM scores WHERE leaderboard = ?1"
                       " ORDER BY score DESC, id ASC LIMIT ?2");
    // SQLite reads a negative LIMIT as no limit at all, so zero and below are turned into an empty
    // result here. Ids grow with each insert, so ordering by id puts the earlier of two equal
    // scores first.
    if (!st || limit <= 0) return out;
    bind_text(st.get(), 1, leaderboard_id);
    sqlite3_bind_int(st.get(), 2, limit);
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        out.push_back({column_text(st.get(), 0), sqlite3_column_int64(st.get(), 1),
                       sqlite3_column_double(st.get(), 2)});
    return out;
}

std::vector<ScoreEntry> daily_scores(const std::string& day, int limit) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<ScoreEntry> out;
    Statement st(s.db, "SELECT player, score, time FROM daily_scores WHERE day = ?1 ORDER BY score DESC, id ASC LIMIT ?2");
    if (!st || limit <= 0) return out;
    bind_text(st.get(), 1, day);
    sqlite3_bind_int(st.get(), 2, limit);
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        out.push_back({column_text(st.get(), 0), sqlite3_column_int64(st.get(), 1), sqlite3_column_double(st.get(), 2)});
    return out;
}

std::vector<std::string> daily_days() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> out;
    // The days are stored as zero-padded YYYY-MM-DD, so sorting them as text is sorting them by
    // date.
    Statement st(s.db, "SELECT DISTINCT day FROM daily_scores ORDER BY day");
    if (st)
        while (sqlite3_step(st.get()) == SQLITE_ROW) out.push_back(column_text(st.get(), 0));
    return out;
}

bool set_daily(const std::string& day) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Cleared before the new value is checked, so an invalid day also ends the one that was set,
    // and later scores go to the ordinary leaderboards.
    s.daily_day.clear();
    if (day.empty()) return true;
    std::string oldest = oldest_kept_day(day);
    if (oldest.empty()) {
        eng::Log::error("games stand-in: '" + day + "' is not a day (YYYY-MM-DD)");
        return false;
    }
    s.daily_day = day;
    Statement st(s.db, "DELETE FROM daily_scores WHERE day < ?1");
    if (!st) return true; // no database: nothing is stored anyway, and start has said so
    // The text comparison works as a date comparison because both sides are zero-padded. Setting
    // 2024-03-01 deletes rows before 2024-02-01 and keeps that day itself. If the delete fails,
    // the day is still set and the result is true.
    bind_text(st.get(), 1, oldest);
    if (sqlite3_step(st.get()) != SQLITE_DONE) eng::Log::warning("games stand-in: cannot drop old daily scores in " + s.db_path);
    return true;
}

EventThread& thread() {
    static EventThread t("games");
    return t;
}

bool start(const GamesSettings& settings, const std::string& data_dir, ClockMode mode,
           std::chrono::steady_clock::time_point epoch) {
    // Ends an earlier run first, so that its thread is done and its database closed before the
    // state is reset.
    stop();
    bool opened = false;
    std::string path;
    start_stand_in(state(), thread(), mode, epoch, [&](State& s) {
        s.settings = settings;
        s.initialized = false;
        s.config = {};
        s.debug_log = false;
        s.activated = false;
        s.signed_in = false;
        // Must come before open_db, which fills the map from the file; clearing it later would
        // lose the saved progress.
        s.achievements.clear();
        s.signins = json::array();
        s.requests = json::array();
        s.submissions = json::array();
        s.screens = json::array();
        s.screen_requests.clear();
        s.daily_day.clear();
        opened = open_db(s, data_dir);
        path = s.db_path;
    });
    // False does not mean that the service is down: it has been started without a database, and
    // the caller may carry on.
    if (!opened) eng::Log::error("games stand-in: cannot open " + path + ", scores will not be stored");
    return opened;
}

void stop() {
    // The thread goes first: its pending completions may still want the database.
    stop_stand_in(state(), thread());
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Closing a null connection does nothing, so stop can be called twice or before the first
    // start.
    sqlite3_close(s.db);
    s.db = nullptr;
}

void set_signin_ok(bool ok) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.settings.signin_ok = ok;
}

void set_offline(bool offline) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.settings.offline = offline;
}

// A snapshot taken under one lock, so its parts agree with each other. Without a database the two
// board lists are empty arrays, and the rest is still filled in.
json dump() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    json achievements_json = json::array();
    for (auto& [id, a] : s.achievements)
        achievements_json.push_back(achievement_json(a, s.settings));
    json boards = json::array();
    Statement st(
        s.db,
        "SELECT leaderboard, MAX(score), COUNT(*) FROM scores GROUP BY leaderboard ORDER BY leaderboard");
    if (st)
        while (sqlite3_step(st.get()) == SQLITE_ROW)
            boards.push_back(json{{"leaderboard", column_text(st.get(), 0)},
                                  {"best", sqlite3_column_int64(st.get(), 1)},
                                  {"entries", sqlite3_column_int64(st.get(), 2)}});
    json daily = json::array();
    Statement ds(s.db, "SELECT day, MAX(score), COUNT(*) FROM daily_scores GROUP BY day ORDER BY day");
    if (ds)
        while (sqlite3_step(ds.get()) == SQLITE_ROW)
            daily.push_back(json{{"day", column_text(ds.get(), 0)},
                                 {"best", sqlite3_column_int64(ds.get(), 1)},
                                 {"entries", sqlite3_column_int64(ds.get(), 2)}});
    return json{
        {"daily", daily},               {"daily_day", s.daily_day},
        {"initialized", s.initialized}, {"debug_log", s.debug_log},     {"activated", s.activated},
        {"signed_in", s.signed_in},     {"signins", s.signins},         {"achievements", achievements_json},
        {"requests", s.requests},       {"submissions", s.submissions}, {"leaderboards", boards},
        {"screens", s.screens},         {"settings", s.settings}};
}

} // namespace sdk::games
