// libFuzzer target: the preference store's reading of a file. The first byte chooses the form: the
// input as the raw file (SQLite's pages and our checks of them), or rows made of the input and
// written through SQLite (our decoding, checksums and the value store's kind checks). Then the
// catalogue's saved keys are loaded as the game loads them. Nothing is committed: a commit's fsync would
// make each run a hundred times slower, and commits are the kill harness's and the tests' part.
#include "engine/log.h"
#include "engine/prefs.h"
#include "values/Util_GlobalValues.h"

#include "sqlite_input.h"

#include <string>

namespace {

void fill(sqlite3* db, const char*, fuzz::Reader& r) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs VALUES(?1, ?2, ?3, ?4, ?5)", -1, &st, nullptr);
    static const char* const kKeys[] = {"Coin", "Gem", "BestScore", "CarOwn", "Controls"};
    for (int row = 0; row < 8 && r.n; ++row) {
        sqlite3_reset(st);
        uint8_t k = r.byte();
        std::string key = k < 200 ? kKeys[k % 5] : r.text();
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, r.byte() % 4);
        for (int col = 3; col <= 5; ++col) fuzz::bind_any(st, col, r);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eng::Log::set_console(false);
    const std::string dir = fuzz::fresh_folder("store");
    fuzz::Reader r{data, size};
    fuzz::write_database(dir + "/prefs.sqlite", r, [](fuzz::Reader&) {
        return "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, ival INTEGER, fval REAL, sval TEXT)";
    }, fill);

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
    fuzz::expect_sqlite_released("preference store");
    eng::Log::clear();
    return 0;
}
