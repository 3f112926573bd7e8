// libFuzzer target: the games store (games.sqlite, the leaderboard stand-in's file). The first byte
// chooses the form: the input as the raw file, or tables and rows made of the input and written
// through SQLite (ours with odd rows, or another program's). Then the stand-in opens it as a start
// does (damaged files and foreign ones set aside), and its boards are read. The stand-in runs without
// its thread, as the browser build runs it: the file's reading is the same, and a thread started and
// joined per input would be most of the time an input takes.
#include "engine/log.h"
#include "sdk/event_thread.h"
#include "sdk/games.h"
#include "sqlite_input.h"

#include <chrono>
#include <cstring>
#include <string>

namespace {

const char* const kSchemas[] = {
    ("CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT, leaderboard TEXT NOT NULL, player TEXT NOT NULL,"
     " score INTEGER NOT NULL, time REAL NOT NULL)"),
    "CREATE TABLE scores (id INTEGER PRIMARY KEY, leaderboard, player, score, time)",
    "CREATE TABLE scores (a, b, c)",
    "CREATE TABLE other (x, y, z, w, v)",
};

void fill(sqlite3* db, const char* schema, fuzz::Reader& r) {
    std::string table = std::strstr(schema, "other") ? "other" : "scores";
    int columns = std::strstr(schema, "(a, b, c)") ? 3 : 5;
    std::string sql = "INSERT INTO " + table + " VALUES(?1, ?2, ?3" + (columns == 5 ? ", ?4, ?5)" : ")");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    for (int row = 0; row < 8 && r.n; ++row) {
        sqlite3_reset(st);
        for (int col = 1; col <= columns; ++col) fuzz::bind_any(st, col, r);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eng::Log::set_console(false);
    sdk::EventThread::set_threadless(true);
    const std::string dir = fuzz::fresh_folder("games");
    fuzz::Reader r{data, size};
    fuzz::write_database(dir + "/games.sqlite", r, [](fuzz::Reader& in) { return kSchemas[in.byte() % 4]; }, fill);
    sdk::GamesSettings settings;
    if (sdk::games::start(settings, dir, sdk::ClockMode::Virtual, std::chrono::steady_clock::now())) {
        (void)sdk::games::best_score("board");
        (void)sdk::games::top_scores("board", 10);
        (void)sdk::games::dump();
    }
    sdk::games::stop();
    fuzz::expect_sqlite_released("games store");
    eng::Log::clear();
    return 0;
}
