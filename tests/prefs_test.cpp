// Tests for the SQLite preference store: round trips, working state versus committed state, crash
// safety, and recovery from a damaged file.
#include "engine/log.h"
#include "engine/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace fs = std::filesystem;

namespace {

// Exercises a preference store kept in one SQLite file, checking both what a store object shows
// and what reaches the disk. Each test gets its own temporary directory, and the store's path lies
// two levels below it in folders SetUp does not create, so a plain open() has to make them. Tests
// write with the set calls, publish with commit(), then reopen or open a second store to tell
// pending values from committed ones. Raw SQL and raw bytes cause failures from outside the store.
// The engine log is shared by the whole process, so it is cleared before errors are counted.
class PrefsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "prefs-test-XXXXXX").string();
        // mkdtemp fills in the X characters in place, so it needs a writable buffer, and tmpl
        // holds the real path only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        dir_ = (root_ / "nested" / "prefs").string();
        eng::Log::set_console(false);
        eng::Log::clear();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not throw, so a failed clean-up cannot end the test run.
        fs::remove_all(root_, ec);
    }

    std::string db_path() const { return dir_ + "/prefs.sqlite"; }

    // Runs SQL on the store's file through a connection of its own.
    void raw_exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
        char* msg = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg);
        // The message is null on success, and it has to be copied before sqlite3_free releases it.
        std::string text = msg ? msg : "";
        sqlite3_free(msg);
        // The connection is closed before the assertion, because a failing ASSERT returns from the
        // function at once and would leave it open.
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The moved-aside database itself, not one of its side files.
    std::string find_aside() const {
        // Returns the first match in directory order, so it is only unambiguous while the folder
        // holds a single moved-aside database. An empty string means there is none.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with("prefs.sqlite.corrupt-") && !name.ends_with("-journal") &&
                !name.ends_with("-wal") && !name.ends_with("-shm"))
                return entry.path().string();
        }
        return {};
    }

    // Counts the errors logged since the last Log::clear(), whichever part of the engine wrote
    // them.
    size_t error_count() const {
        size_t n = 0;
        for (auto& l : eng::Log::lines())
            if (l.level == eng::LogLevel::Error) ++n;
        return n;
    }

    fs::path root_;
    std::string dir_;
};

TEST_F(PrefsTest, EveryKindRoundTripsExactlyThroughAReopen) {
    // Builds keys such as "i4" from a kind letter and an array index, so the three kinds never
    // share a key.
    auto key = [](char kind, size_t n) { return std::string(1, kind).append(std::to_string(n)); };
    const int ints[] = {0, -1, 1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    const float floats[] = {0.1f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    // The explicit length of 10 keeps the embedded NUL and the text after it; building from the
    // bare literal would stop at "nul". "00010" would lose its zeros if text were ever turned into
    // a number.
    const std::string strings[] = {"", "00010", "Ümlaut ✓", std::string("nul\0inside", 10),
                                   "it's \"quoted\"; --"};

    {
        // The inner scope destroys this store before the second one opens, so the values checked
        // below come from the file and not from memory.
        eng::PrefStore store;
        ASSERT_TRUE(store.open(dir_));
        for (size_t n = 0; n < std::size(ints); ++n)
            store.set_int(key('i', n), ints[n]);
        for (size_t n = 0; n < std::size(floats); ++n)
            store.set_float(key('f', n), floats[n]);
        for (size_t n = 0; n < std::size(strings); ++n)
            store.set_string(key('s', n), strings[n]);
        EXPECT_EQ(store.get_int("i4", 7), ints[4]) << "working state is readable before commit";
        ASSERT_TRUE(store.commit());
        EXPECT_EQ(store.pending_count(), 0u);
    }
    eng::PrefStore store;
    ASSERT_TRUE(store.open(dir_));
    // The fallback 7 is not among the stored ints, so a missing key cannot pass for a stored
    // value.
    for (size_t n = 0; n < std::size(ints); ++n)
        EXPECT_EQ(store.get_int(key('i', n), 7), ints[n]);
    // Floats are compared by their bits, because NaN is unequal to itself and -0.0f equals 0.0f,
    // so an ordinary comparison would reject the first and miss a lost sign on the second.
    for (size_t n = 0; n < std::size(floats); ++n)
        EXPECT_EQ(std::bit_cast<uint32_t>(store.get_float(key('f', n), 7.f)),
                  std::bit_cast<uint32_t>(floats[n]))
            << "float " << n;
    for (size_t n = 0; n < std::size(strings); ++n)
        EXPECT_EQ(store.get_string(key('s', n), "def"), strings[n]);
    EXPECT_EQ(error_count(), 0u);
}

// A getter of the wrong kind gives back the caller's default and converts nothing. Each default
// here differs from the stored value, so a silent conversion, such as 3.5 read as 3, would show.
TEST_F(PrefsTest, HasKeyAndKindMismatchFollowTheWorkingState) {
    eng::PrefStore store;
    ASSERT_TRUE(store.open(dir_));
    EXPECT_FALSE(store.has_key("Coin"));
    EXPECT_EQ(store.get_int("Coin", 5), 5);

    store.set_int("Coin", 12);
    store.set_float("Score", 3.5f);
    store.set_string("CarOwn", "100");
    ASSERT_TRUE(store.commit());
    store.set_float("Coin", 1.5f); // pending write of another kind hides the committed int

    EXPECT_TRUE(store.has_key("Coin"));
    EXPECT_EQ(store.get_int("Coin", -1), -1);
    EXPECT_EQ(store.get_float("Coin", 0.f), 1.5f);
    EXPECT_EQ(store.get_int("Score", -1), -1);
    EXPECT_EQ(store.get_string("Score", "d"), "d");
    EXPECT_EQ(store.get_float("CarOwn", 2.f), 2.f);
    EXPECT_EQ(store.get_int("CarOwn", 9), 9) << "a numeric-looking text is not an int";
    EXPECT_FALSE(store.has_key("coin")) << "keys are case-sensitive";
}

TEST_F(PrefsTest, CommitIsAllOrNothingAndKeepsPendingOnFailure) {
    eng::PrefStore store;
    ASSERT_TRUE(store.open(dir_));
    store.set_int("Keep", 1);
    ASSERT_TRUE(store.commit());

    // Make the last row of the batch fail after the earlier ones were written inside the transaction.
    raw_exec("CREATE TRIGGER refuse BEFORE INSERT ON prefs WHEN NEW.key = 'zz' "
             "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // "zz" is written last and also sorts after "Keep" and "a", so it ends the batch whether rows
    // go out in write order or in key order.
    store.set_int("Keep", 2);
    store.set_int("a", 1);
    store.set_string("zz", "x");
    // Clearing here makes the count below cover the failed commit alone.
    eng::Log::clear();
    EXPECT_FALSE(store.commit());
    EXPECT_EQ(error_count(), 1u);
    EXPECT_EQ(store.pending_count(), 3u);
    EXPECT_EQ(store.get_int("Keep", 0), 2) << "working state still shows the pending write";
    {
        // A second store on the same folder sees only what is committed: the old "Keep" is still
        // 1, and "a", which came before the refused row, was rolled back.
        eng::PrefStore other;
        ASSERT_TRUE(other.open(dir_));
        EXPECT_EQ(other.get_int("Keep", 0), 1);
        EXPECT_FALSE(other.has_key("a"));
        EXPECT_EQ(other.committed_entries().size(), 1u);
    }

    raw_exec("DROP TRIGGER refuse");
    // Nothing is set again before this retry, so the three writes must come from the pending set
    // that the failed commit left in place.
    ASSERT_TRUE(store.commit());
    EXPECT_EQ(store.pending_count(), 0u);
    // Reopening makes the checks read the file, not values still held by the store.
    store.close();
    ASSERT_TRUE(store.open(dir_));
    EXPECT_EQ(store.get_int("Keep", 0), 2);
    EXPECT_EQ(store.get_int("a", 0), 1);
    EXPECT_EQ(store.get_string("zz", ""), "x");
}

// A commit is on the disk when it returns, not only handed to the operating system: the connection
// logs ahead and flushes the log at every commit (a power cut right after a purchase keeps it).
TEST_F(PrefsTest, EveryCommitIsFlushedToTheDiskBeforeItReturns) {
    eng::PrefStore store;
    ASSERT_TRUE(store.open(dir_));
    EXPECT_EQ(store.pragma("journal_mode"), "wal");
    EXPECT_EQ(store.pragma("synchronous"), "2") << "FULL: the log is flushed at every commit";
    store.close();
    EXPECT_EQ(store.pragma("synchronous"), "") << "no connection, no answer";
}

TEST_F(PrefsTest, KilledProcessKeepsExactlyWhatItCommitted) {
    // The fork comes before this test opens any store, because an SQLite connection must not be
    // carried across a fork.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        eng::PrefStore store;
        // The child reports through exit codes, 2 for a failed open and 3 for a failed commit,
        // since a gtest assertion failing there would not reach the parent.
        if (!store.open(dir_)) _exit(2);
        store.set_int("Coin", 10);
        store.set_string("CarOwn", "110");
        if (!store.commit()) _exit(3);
        store.set_int("Coin", 99);
        store.set_int("Gem", 4);
        _exit(0); // no commit, no destructor: as if the process were killed here
    }
    int status = 0;
    // Waiting first means the child is gone before the parent opens the file. The child never
    // closed its connection, so its committed rows may still be in the write-ahead log and must be
    // picked up from there.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    eng::PrefStore store;
    ASSERT_TRUE(store.open(dir_));
    EXPECT_EQ(store.get_int("Coin", 0), 10);
    EXPECT_EQ(store.get_string("CarOwn", ""), "110");
    EXPECT_FALSE(store.has_key("Gem"));

    store.set_int("Gem", 1);
    store.close(); // close drops pending writes as well
    ASSERT_TRUE(store.open(dir_));
    EXPECT_FALSE(store.has_key("Gem"));
}

TEST_F(PrefsTest, DamagedFileIsMovedAsideAndAFreshStoreWorks) {
    // These are columns the store accepts, so in the damaged page case only the overwritten bytes
    // can make it reject the file.
    const std::string prefs_table = "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL,"
                                    " ival INTEGER, fval REAL, sval TEXT);";
    struct Case {
        const char* name;
        std::string sql;   // builds a valid database first when set
        std::string bytes; // otherwise the raw content of the file
        const char* wal;   // a side file that must move along with it, when set
        bool smash_page;   // overwrite the table's page after building it
    };
    // An empty file alone is a valid empty database to SQLite; here the leftover wal beside it is
    // what must count as damage. The foreign table case is sound SQLite too, but not a preference
    // store.
    const Case cases[] = {
        {"garbage bytes", "", "this is not a database at all, just some bytes", "stale wal", false},
        {"empty file with a leftover wal", "", "", "committed pages", false},
        {"wrong columns", "CREATE TABLE prefs(name TEXT, value TEXT); INSERT INTO prefs VALUES('a','b');", "",
         nullptr, false},
        {"foreign table", "CREATE TABLE scores(v INTEGER);", "", nullptr, false},
        {"damaged page", prefs_table + "INSERT INTO prefs VALUES('Coin', 0, 5, NULL, NULL);", "", nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the folder drops the previous case's moved-aside file, which find_aside() could
        // otherwise return.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (!c.sql.empty())
            raw_exec(c.sql);
        else
            write_file(db_path(), c.bytes);
        if (c.wal) write_file(db_path() + "-wal", c.wal);
        if (c.smash_page) {
            // Opening for both reading and writing keeps the existing content; an output-only
            // stream would truncate the file.
            std::fstream f(db_path(), std::ios::binary | std::ios::in | std::ios::out);
            // With pages of 4096 bytes, page 1 fills offsets 0 to 4095. The file header and the
            // schema there stay intact, so the damage shows only when the table itself is read.
            f.seekp(4096); // page 2, the root of the prefs table
            const std::string junk(64, '\xff');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        // Taken before open(), which moves the file away and puts a new one in its place.
        const std::string original = read_file(db_path());

        eng::Log::clear();
        eng::PrefStore store;
        // Recovery counts as success: open() returns true with an empty store, and the log is
        // where the damage is reported.
        ASSERT_TRUE(store.open(dir_));
        EXPECT_TRUE(store.is_open());
        EXPECT_TRUE(store.committed_entries().empty());

        const std::string aside = find_aside();
        ASSERT_FALSE(aside.empty());
        EXPECT_TRUE(read_file(aside) == original) << "the damaged file is kept byte for byte";
        if (c.wal) {
            EXPECT_EQ(read_file(aside + "-wal"), c.wal);
        }
        // This must stop the test on failure, since back() on an empty log is undefined. The
        // recovery error also has to be the last line logged.
        ASSERT_EQ(error_count(), 1u);
        const std::string line = eng::Log::lines().back().text;
        EXPECT_NE(line.find(db_path()), std::string::npos) << line;
        EXPECT_NE(line.find(aside), std::string::npos) << line;

        // The replacement must be a lasting store: its value survives a reopen, and that second
        // open logs no further error.
        store.set_int("Coin", 3);
        ASSERT_TRUE(store.commit());
        store.close();
        eng::Log::clear();
        ASSERT_TRUE(store.open(dir_));
        EXPECT_EQ(store.get_int("Coin", 0), 3);
        EXPECT_EQ(error_count(), 0u);
    }
}

TEST_F(PrefsTest, CommittedEntriesAreOrderedByKeyAndExcludePending) {
    eng::PrefStore store;
    ASSERT_TRUE(store.open(dir_));
    store.set_string("b", "x");
    store.set_float("a", 0.25f);
    store.set_int("C", 3);
    store.set_int("a", 2); // the later write of the same key wins
    ASSERT_TRUE(store.commit());
    // "0" sorts before the other keys, so if pending writes leaked into the list it would appear
    // as entry 0.
    store.set_int("0", 1);
    EXPECT_EQ(store.pending_count(), 1u);

    auto entries = store.committed_entries();
    // Four writes make three entries, as "a" was written twice. The order is by byte value, which
    // puts the capital "C" before "a".
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "C");
    EXPECT_EQ(entries[1].key, "a");
    EXPECT_EQ(entries[1].kind, eng::PrefEntry::Kind::Int);
    EXPECT_EQ(entries[1].i, 2);
    EXPECT_EQ(entries[2].key, "b");
    EXPECT_EQ(entries[2].s, "x");
}

TEST_F(PrefsTest, OpenFailsOnlyWhenNothingCanBeOpened) {
    write_file((root_ / "file").string(), "x");
    eng::PrefStore store;
    std::string error;
    // A path below a regular file can never become a folder, so neither creating it nor moving
    // something aside can help.
    EXPECT_FALSE(store.open((root_ / "file" / "sub").string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(store.is_open());
    EXPECT_EQ(error_count(), 1u);

    // A store that never opened still accepts writes into its working state; commit() fails and
    // keeps them pending.
    store.set_int("Coin", 1);
    EXPECT_FALSE(store.commit());
    EXPECT_EQ(store.pending_count(), 1u);
}

} // namespace
