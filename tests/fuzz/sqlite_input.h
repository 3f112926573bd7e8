// What the two database targets (the preference store, the games store) share: the input read as
// bytes, numbers and short texts; a value of any of SQLite's kinds bound from it; and the file made
// of it, either the input's bytes as they are (SQLite's pages and our checks of them) or a table
// written through SQLite with rows of the input (our decoding of what a valid file can hold).
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace fuzz {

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

// Binds a null, an integer, a double of any bits or a text to column `col`, as the input says.
inline void bind_any(sqlite3_stmt* st, int col, Reader& r) {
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

// SQLite is not built with the sanitizers, so its own allocations gain no checks from going one by one
// through the sanitizer's allocator and the fuzzer's malloc hooks, and that was most of the time an
// input took (the schema is parsed at every open). SQLite gets the C library's allocator underneath
// them instead (each block with its size in front, for xSize), and keeps no statistics (a lock per
// allocation). Set before SQLite is first used, from the targets' statics. What our code allocates
// is checked as before, and SQLite's blocks are counted for the leak check below.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace sqlite_heap {
constexpr size_t kHead = 16; // keeps the blocks 16-byte aligned
inline std::atomic<long> live{0}; // blocks SQLite holds
inline void* alloc(int n) {
    auto* p = static_cast<uint8_t*>(__libc_malloc(static_cast<size_t>(n) + kHead));
    if (!p) return nullptr;
    live.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(p, &n, sizeof n);
    return p + kHead;
}
inline void release(void* p) {
    if (!p) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    __libc_free(static_cast<uint8_t*>(p) - kHead);
}
inline void* resize(void* p, int n) {
    auto* q = static_cast<uint8_t*>(__libc_realloc(static_cast<uint8_t*>(p) - kHead, static_cast<size_t>(n) + kHead));
    if (!q) return nullptr;
    std::memcpy(q, &n, sizeof n);
    return q + kHead;
}
inline int size(void* p) {
    int n = 0;
    std::memcpy(&n, static_cast<uint8_t*>(p) - kHead, sizeof n);
    return n;
}
inline int roundup(int n) { return (n + 15) & ~15; }
inline int init(void*) { return SQLITE_OK; }
inline void shutdown(void*) {}
} // namespace sqlite_heap

// The leak check the sanitizer no longer makes of SQLite's blocks, made after every input instead: once
// the store under test is closed, SQLite holds nothing (a connection or statement left open holds some).
inline void expect_sqlite_released(const char* store) {
    long held = sqlite_heap::live.load();
    if (held == 0) return;
    std::fprintf(stderr, "==%d== ERROR: %ld blocks of SQLite's are still held after the %s closed: a connection or "
                         "statement left open\n", static_cast<int>(::getpid()), held, store);
    std::abort();
}

inline bool configure_sqlite_for_fuzzing() {
    static const sqlite3_mem_methods methods{sqlite_heap::alloc, sqlite_heap::release, sqlite_heap::resize, sqlite_heap::size,
                                             sqlite_heap::roundup, sqlite_heap::init, sqlite_heap::shutdown, nullptr};
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}
inline const bool g_sqlite_configured = configure_sqlite_for_fuzzing();

// A folder of this process's own for the file, emptied for every input: in memory where the machine
// has /dev/shm, since the file is made and read again each time.
inline std::string fresh_folder(const char* kind) {
    namespace fs = std::filesystem;
    static const std::string base = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/swerve-fuzz-" +
                                    kind + "-" + std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base, ec);
    return base;
}

// Makes `file` from the input. The first byte chooses: even, the rest of the input is the file's bytes;
// odd, `schema_of` returns the CREATE statement (reading the input when it has a choice to make) and
// `fill` writes rows into the new database, all in one transaction (a commit per row would make and
// remove a journal per row).
inline void write_database(const std::string& file, Reader& r, const std::function<const char*(Reader&)>& schema_of,
                           const std::function<void(sqlite3*, const char* schema, Reader&)>& fill) {
    if (r.byte() % 2 == 0) {
        if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(r.p, 1, r.n, f);
            std::fclose(f);
        }
        return;
    }
    sqlite3* db = nullptr;
    const char* schema = schema_of(r);
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK) {
        fill(db, schema, r);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

} // namespace fuzz
