// libFuzzer target: the games store (games.sqlite, the leaderboard stand-in's file). The first byte
// chooses the form: the input as the raw file, or tables and rows made of the input and written
// through SQLite (ours with odd rows, or another program's). Then the stand-in opens it as a start
// does (damaged files and foreign ones set aside), and its boards are read.
#include "engine/log.h"
#include "sdk/games.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() { return n ? (--n, *p++) : 0; }
    int64_t number() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return static_cast<int64_t>(v);
    }
    std::string text() {
        size_t len = byte() % 24;
        std::string s;
        while (len-- && n) s.push_back(static_cast<char>(byte()));
        return s;
    }
};

void bind_any(sqlite3_stmt* st, int col, Reader& r) {
    switch (r.byte() % 4) {
    case 0: sqlite3_bind_null(st, col); break;
    case 1: sqlite3_bind_int64(st, col, r.number()); break;
    case 2: {
        int64_t bits = r.number();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        sqlite3_bind_double(st, col, d);
        break;
    }
    default: {
        std::string t = r.text();
        sqlite3_bind_text(st, col, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
    }
}

const char* const kSchemas[] = {
    "CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT, leaderboard TEXT NOT NULL, player TEXT NOT NULL,"
    " score INTEGER NOT NULL, time REAL NOT NULL)",
    "CREATE TABLE scores (id INTEGER PRIMARY KEY, leaderboard, player, score, time)",
    "CREATE TABLE scores (a, b, c)",
    "CREATE TABLE other (x, y, z, w, v)",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    static const std::string dir = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                                   "/swerve-fuzz-games-" + std::to_string(::getpid());
    eng::Log::set_console(false);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    const std::string file = dir + "/games.sqlite";
    Reader r{data, size};
    if (r.byte() % 2 == 0) {
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(r.p, 1, r.n, f);
            std::fclose(f);
        }
    } else {
        sqlite3* db = nullptr;
        const char* schema = kSchemas[r.byte() % 4];
        if (sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK) {
            std::string table = std::strstr(schema, "other") ? "other" : "scores";
            int columns = std::strstr(schema, "(a, b, c)") ? 3 : 5;
            std::string sql = "INSERT INTO " + table + " VALUES(?1, ?2, ?3" + (columns == 5 ? ", ?4, ?5)" : ")");
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            for (int row = 0; row < 8 && r.n; ++row) {
                sqlite3_reset(st);
                for (int col = 1; col <= columns; ++col) bind_any(st, col, r);
                sqlite3_step(st);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
    sdk::GamesSettings settings;
    if (sdk::games::start(settings, dir, sdk::ClockMode::Virtual, std::chrono::steady_clock::now())) {
        (void)sdk::games::best_score("board");
        (void)sdk::games::top_scores("board", 10);
        (void)sdk::games::dump();
    }
    sdk::games::stop();
    eng::Log::clear();
    return 0;
}
