// libFuzzer target: the preference store's reading of a file. The first byte chooses the form: the
// input as the raw file (SQLite's pages and our checks of them), or rows made of the input and
// written through SQLite (our decoding, checksums and the value store's kind checks). Then the
// catalogue's saved keys are loaded as the game loads them. Nothing is committed: a commit's fsync would
// make each run a hundred times slower, and commits are the kill harness's and the tests' part.
#include "engine/log.h"
#include "engine/prefs.h"
#include "values/Util_GlobalValues.h"

#include <sqlite3.h>
#include <unistd.h>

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
        static_assert(sizeof d == sizeof bits);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    // In memory when the machine has it: the file is made and read again for every input.
    static const std::string dir = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                                   "/swerve-fuzz-store-" + std::to_string(::getpid());
    eng::Log::set_console(false);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    const std::string file = dir + "/prefs.sqlite";
    Reader r{data, size};
    if (r.byte() % 2 == 0) {
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(r.p, 1, r.n, f);
            std::fclose(f);
        }
    } else {
        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, ival INTEGER, fval REAL, sval TEXT)",
                         nullptr, nullptr, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs VALUES(?1, ?2, ?3, ?4, ?5)", -1, &st, nullptr);
            static const char* const kKeys[] = {"Coin", "Gem", "BestScore", "CarOwn", "Controls"};
            for (int row = 0; row < 8 && r.n; ++row) {
                sqlite3_reset(st);
                uint8_t k = r.byte();
                std::string key = k < 200 ? kKeys[k % 5] : r.text();
                sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(st, 2, r.byte() % 4);
                for (int col = 3; col <= 5; ++col) bind_any(st, col, r);
                sqlite3_step(st);
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }

    eng::PrefStore store;
    store.open(dir);
    using GV = Util_GlobalValues;
    using T = GV::ValueType;
    GV::Reset_For_Tests();
    GV::Set_Store(&store);
    GV::Add_Value("Controls", GV::Text("S"), T::String, true);
    GV::Add_Value("BestScore", GV::Float(0), T::Float, true);
    GV::Add_Value("Coin", GV::Int(500), T::Int, true);
    GV::Add_Value("Gem", GV::Int(10), T::Int, true);
    GV::Add_Value("CarOwn", GV::Text("0000000010000000"), T::String, true);
    GV::Set_Store(nullptr);
    GV::Reset_For_Tests();
    store.close();
    eng::Log::clear();
    return 0;
}
