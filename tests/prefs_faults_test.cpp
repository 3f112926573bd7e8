// The preference store against damaged files and a hostile machine: bad rows, flipped bytes, leftover
// and foreign journals, unreadable, read-only and full storage. What must hold in every case: no value
// changes silently, a good file is never set aside, and what was committed comes back once the machine
// is well again.
#include "engine/log.h"
#include "engine/prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace {

// Each test works in its own temporary root_, with the store under test in root_/data. Damage is
// done behind the store's back, through raw bytes, raw SQL or file modes. A fresh PrefStore then
// opens the result, and its values, its notice, the log and the files in the folder are checked.
class PrefsFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the template has to be a writable string, and
        // it holds the real path afterwards.
        std::string tmpl = (fs::temp_directory_path() / "prefs-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        dir_ = (root_ / "data").string();
        fs::create_directories(dir_);
        eng::Log::set_console(false);
        // The log is shared by the whole process, so it is emptied here for errors() to count only
        // this test's lines.
        eng::Log::clear();
    }
    void TearDown() override {
        // Tests take rights away from these folders, so the rights come back before the removal.
        // The error_code overloads keep a failed cleanup from throwing.
        std::error_code ec;
        fs::permissions(root_, fs::perms::all, ec);
        fs::permissions(dir_, fs::perms::all, ec);
        fs::remove_all(root_, ec);
    }

    std::string db() const { return dir_ + "/prefs.sqlite"; }

    // A file that cannot be opened reads as an empty string, not as an error.
    static std::string read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Replaces the whole file. With empty bytes it still creates the file, which gives the
    // zero-length database and wal cases.
    static void write_file(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Changes rows without going through PrefStore, so whatever the store keeps to check a row by
    // is not brought up to date. sqlite3_open creates a missing file, so this can also build a
    // store from nothing.
    void raw_exec(const std::string& sql) {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db().c_str(), &h), SQLITE_OK);
        char* msg = nullptr;
        int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg);
        // The message is copied and the handle closed before the assertion, which returns on
        // failure and would otherwise leak both.
        std::string text = msg ? msg : "";
        sqlite3_free(msg);
        sqlite3_close(h);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

    // The player's usual data, committed and closed (the close folds the journal into the file).
    void write_save() {
        // Five keys covering all three kinds. The bad-row test relies on the number: one row
        // rejected leaves four.
        eng::PrefStore s;
        ASSERT_TRUE(s.open(dir_));
        s.set_int("Coin", 1234);
        s.set_int("Gem", 7);
        s.set_float("BestScore", 812.5f);
        s.set_string("CarOwn", "1000000010000001");
        s.set_string("Controls", "S");
        ASSERT_TRUE(s.commit());
    }
    // The first letter is the kind, so a value that comes back as another kind counts as changed
    // too: the int 7 is "i7", the text 7 is "s7".
    static std::map<std::string, std::string> values(const eng::PrefStore& s) {
        std::map<std::string, std::string> out;
        for (auto& e : s.committed_entries())
            out[e.key] = e.kind == eng::PrefEntry::Kind::Int     ? "i" + std::to_string(e.i)
                         : e.kind == eng::PrefEntry::Kind::Float ? "f" + std::to_string(e.f)
                                                                 : "s" + e.s;
        return out;
    }
    // Returns a finished list, so callers can delete the files while looping over it. It is sorted
    // because directory order is unspecified.
    std::vector<std::string> names_in_dir() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    bool has_file_starting(const std::string& prefix) const {
        for (auto& n : names_in_dir())
            if (n.starts_with(prefix)) return true;
        return false;
    }
    size_t errors() const {
        size_t n = 0;
        for (auto& l : eng::Log::lines()) n += l.level == eng::LogLevel::Error;
        return n;
    }

    // Runs fn in a child process that cannot override file permissions (root can), reporting what fn
    // returns: empty for success, else what went wrong. Skips when that cannot be arranged.
    void as_unprivileged(const std::function<std::string()>& fn) {
        // The child's memory is a copy, so nothing fn changes in captured variables reaches the
        // test; its verdict travels back through this pipe.
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipefd[0]);
            std::string out;
            // The group is dropped before the user, because after setuid the process may no longer
            // change its group. "SKIP" makes out non-empty, so fn does not run with root's rights.
            if (geteuid() == 0) {
                // nobody: owns none of the files, so the permission bits decide.
                if (chown(root_.c_str(), 0, 0) != 0 || setgid(65534) != 0 || setuid(65534) != 0) out = "SKIP";
            }
            if (out.empty()) out = fn();
            if (write(pipefd[1], out.data(), out.size()) < 0) _exit(3);
            // _exit skips the destructors and the test framework's own ending, which belong to the
            // parent; a plain return would carry on running tests in the child.
            _exit(0);
        }
        // While the parent holds a write end open, the read loop below never sees the end of the
        // data.
        close(pipefd[1]);
        std::string got;
        char buf[512];
        // Reads to the end before waiting for the child, so a long message cannot leave the child
        // stuck on a full pipe.
        for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (got == "SKIP") GTEST_SKIP() << "cannot drop privileges";
        EXPECT_EQ(got, "");
    }
    // The files the unprivileged child must reach: the folders open to everyone, the store as given.
    void open_folders_to_all() {
        // mkdtemp makes root_ with mode 0700, so without this another user could not even reach
        // dir_ inside it.
        fs::permissions(root_, fs::perms::all);
        fs::permissions(dir_, fs::perms::all);
    }

    // Further stores ("other", "own") are put beside dir_ under root_, so that TearDown removes
    // them as well.
    fs::path root_;
    std::string dir_;
};

TEST_F(PrefsFaults, ABadRowIsKeptAsideWithItsKeyAndTheOthersLoad) {
    // The key is the one expected in the log and in the rejected file, hence "Gam" for the renamed
    // row. In "changed float" both columns agree, 1148846080 being the bits of 1000.0f, so
    // comparing the two cannot reveal the change; in the case before it they disagree.
    const struct {
        const char* name;
        const char* key;
        std::string sql; // applied to a good save
    } cases[] = {
        {"unknown kind", "Coin", "UPDATE prefs SET kind = 7 WHERE key = 'Coin'"},
        {"int value stored as text", "Coin", "UPDATE prefs SET ival = 'lots' WHERE key = 'Coin'"},
        {"text value missing", "CarOwn", "UPDATE prefs SET sval = NULL WHERE key = 'CarOwn'"},
        {"changed int", "Coin", "UPDATE prefs SET ival = 99999 WHERE key = 'Coin'"},
        {"changed text", "CarOwn", "UPDATE prefs SET sval = '1111111111111111' WHERE key = 'CarOwn'"},
        {"changed key", "Gam", "UPDATE prefs SET key = 'Gam' WHERE key = 'Gem'"},
        {"float bits against their copy", "BestScore", "UPDATE prefs SET fval = 9.5 WHERE key = 'BestScore'"},
        {"changed float", "BestScore", "UPDATE prefs SET ival = 1148846080, fval = 1000.0 WHERE key = 'BestScore'"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write_save();
        raw_exec(c.sql);
        // Drops what the preparation may have logged, so the single error counted below comes from
        // this open.
        eng::Log::clear();
        eng::PrefStore s;
        ASSERT_TRUE(s.open(dir_));
        EXPECT_TRUE(s.loaded());
        EXPECT_FALSE(s.has_key(c.key));
        EXPECT_EQ(s.committed_entries().size(), 4u) << "the other rows load";
        EXPECT_FALSE(has_file_starting("prefs.sqlite.corrupt")) << "one row does not cost the store";
        // Must stop the test on failure: the next line takes the last log line, which has to exist
        // and be the error.
        ASSERT_EQ(errors(), 1u);
        const std::string line = eng::Log::lines().back().text;
        EXPECT_TRUE(line.starts_with(std::string(c.key) + " : ")) << line;
        // Stays empty when no rejected file was written, and then the search below fails as it
        // should.
        std::string kept;
        for (auto& n : names_in_dir())
            if (n.starts_with("prefs.sqlite.rejected-")) kept = read_file(dir_ + "/" + n);
        EXPECT_NE(kept.find(std::string("\"key\":\"") + c.key + "\""), std::string::npos) << kept;
    }
}

TEST_F(PrefsFaults, RowsWithoutAChecksumFromEarlierSavesStillLoad) {
    // The table has no checksum column. Kinds 0, 1 and 2 are int, float and text, and a float row
    // holds its bits in ival beside the readable fval.
    raw_exec("CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, ival INTEGER, fval REAL, sval TEXT);"
             "INSERT INTO prefs VALUES('Coin', 0, 40, NULL, NULL), ('BestScore', 1, 1115815936, 65.0, NULL),"
             " ('CarOwn', 2, NULL, NULL, '0000000010000000');");
    eng::PrefStore s;
    ASSERT_TRUE(s.open(dir_));
    EXPECT_EQ(s.get_int("Coin", 0), 40);
    EXPECT_EQ(s.get_float("BestScore", 0), 65.0f); // 0x42820000
    EXPECT_EQ(s.get_string("CarOwn", ""), "0000000010000000");
    // A missing checksum is not damage, so it must not be reported as such.
    EXPECT_EQ(errors(), 0u);
}

// Every byte of the rows' page flipped in turn: the store either reads what was saved, leaves out the
// rows it cannot trust, or sets the whole file aside. It never hands back a value that differs.
TEST_F(PrefsFaults, NoFlippedByteChangesAValueSilently) {
    write_save();
    // The main file alone is the whole save here, because closing the store has folded the journal
    // in.
    const std::string good = read_file(db());
    std::map<std::string, std::string> saved;
    {
        eng::PrefStore s;
        ASSERT_TRUE(s.open(dir_));
        saved = values(s);
    }
    // The loop indexes up to byte 8191, so a shorter file would be read out of bounds.
    ASSERT_GE(good.size(), 8192u);
    int changed = 0, tried = 0;
    for (size_t at = 4096; at < 8192; ++at) {
        // The first 12 bytes are flipped even when zero: a b-tree page header takes 8 bytes on a
        // leaf page and 12 on an interior one, and its zeros carry meaning.
        if (good[at] == 0 && at > 4096 + 12) continue; // free space: nothing reads it
        ++tried;
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0xff);
        // Clears side files and set-aside copies of the previous round too; a leftover wal could
        // otherwise be applied to the new bytes.
        for (auto& n : names_in_dir()) fs::remove(dir_ + "/" + n);
        write_file(db(), bad);
        eng::PrefStore s;
        ASSERT_TRUE(s.open(dir_));
        // Goes through what was read, not what was saved: a missing key is allowed, while a new
        // key or a different value is a failure.
        for (auto& [key, v] : values(s)) {
            auto it = saved.find(key);
            if (it == saved.end() || it->second != v) {
                ++changed;
                ADD_FAILURE() << "byte " << at << ": " << key << " reads " << v;
            }
        }
    }
    // Guards against passing because nearly every byte was skipped.
    EXPECT_GT(tried, 60);
    EXPECT_EQ(changed, 0);
}

TEST_F(PrefsFaults, LeftoversOfAKillAtTheVeryFirstStartAreAFreshStartSaidNothingOf) {
    const struct {
        const char* name;
        bool db_exists;
        const char* journal;
    } cases[] = {
        {"empty file and a journal", true, "-journal"},
        {"no file and a journal", false, "-journal"},
        {"empty file and an empty wal", true, "-wal"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (c.db_exists) write_file(db(), "");
        // The 512 zero bytes stand for a journal whose header was never filled in, which SQLite
        // does not roll back from. The wal is left at zero length.
        write_file(db() + c.journal, std::string(c.journal) == "-wal" ? "" : std::string(512, '\0'));
        eng::Log::clear();
        eng::PrefStore s;
        ASSERT_TRUE(s.open(dir_));
        EXPECT_TRUE(s.loaded());
        EXPECT_TRUE(s.notice().empty());
        // Counts lines of every level, so even a warning fails the case.
        EXPECT_EQ(eng::Log::lines().size(), 0u);
        EXPECT_FALSE(has_file_starting("prefs.sqlite.corrupt"));
        s.set_int("Coin", 3);
        EXPECT_TRUE(s.commit());
    }
}

TEST_F(PrefsFaults, TruncatedAndForeignWalFilesNeverMixTwoSaves) {
    // A kill leaves the last commits in the -wal, not yet in the file.
    auto save_and_die = [&](const std::string& dir, int coin) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The two values move together: with coin 100 and n = 2 the commit holds 102 and
            // sixteen 2s. A mix of two commits therefore shows as a number and a text that
            // disagree.
            eng::PrefStore s;
            if (!s.open(dir)) _exit(2);
            for (int n = 1; n <= 3; ++n) {
                s.set_int("Coin", coin + n);
                s.set_string("CarOwn", std::string(16, static_cast<char>('0' + n)));
                if (!s.commit()) _exit(3);
            }
            // Leaves with the store still open: _exit runs no destructor, so the close that would
            // fold the wal into the file does not happen.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    const std::string other = (root_ / "other").string();
    save_and_die(dir_, 100);
    save_and_die(other, 900);
    const std::string main_file = read_file(db()), wal = read_file(db() + "-wal");
    const std::string foreign = read_file(other + "/prefs.sqlite-wal");
    // A wal header is 32 bytes, so anything longer has frames after it and the cuts below have
    // something to cut.
    ASSERT_GT(wal.size(), 32u);

    const struct {
        const char* name;
        std::string wal;
    } cases[] = {
        {"wal cut inside its last frame", wal.substr(0, wal.size() - 100)},
        {"wal cut inside its header", wal.substr(0, 20)},
        {"wal of another store", foreign},
        {"wal of another store, cut", foreign.substr(0, foreign.size() / 2)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the -shm as well, since it is an index of the previous case's wal.
        for (auto& n : names_in_dir()) fs::remove(dir_ + "/" + n);
        write_file(db(), main_file);
        write_file(db() + "-wal", c.wal);
        eng::PrefStore s;
        ASSERT_TRUE(s.open(dir_));
        // One whole commit of one store, or nothing (set aside or before the first commit).
        int coin = s.get_int("Coin", -1);
        std::string own = s.get_string("CarOwn", "");
        if (coin == -1) {
            EXPECT_EQ(own, "");
            continue;
        }
        // Either store's commit is accepted: 102 and 902 both give 2, and CarOwn must then be
        // sixteen 2s.
        int n = coin % 100;
        EXPECT_TRUE(n >= 1 && n <= 3) << coin;
        EXPECT_EQ(own, std::string(16, static_cast<char>('0' + n))) << coin;
    }
}

TEST_F(PrefsFaults, AnUnreadableStoreStaysWhereItIsAndComesBackWhenReadable) {
    write_save();
    const std::string before = read_file(db());
    fs::permissions(db(), fs::perms::none);
    // Only the file is closed to the child. With the folders open, a failure can come from nothing
    // but the file's own mode.
    open_folders_to_all();
    as_unprivileged([&]() -> std::string {
        eng::PrefStore s;
        if (!s.open(dir_)) return "open refused";
        // open() succeeds although nothing could be read; loaded() tells the two apart, and the
        // session goes on with its writes pending.
        if (s.loaded()) return "loaded an unreadable file";
        if (s.notice().empty()) return "no notice";
        s.set_int("Coin", 500);
        if (s.commit()) return "committed over a file it could not read";
        if (s.pending_count() != 1) return "pending writes lost";
        return {};
    });
    fs::permissions(db(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(db()), before);
    EXPECT_FALSE(has_file_starting("prefs.sqlite.corrupt"));
    eng::PrefStore s;
    ASSERT_TRUE(s.open(dir_));
    // The 500 lived only in the child's pending writes, so the saved 1234 is what comes back.
    EXPECT_EQ(s.get_int("Coin", 0), 1234);
}

TEST_F(PrefsFaults, AReadOnlyFileOrFolderKeepsItsValuesAndCommitsAgainOnceWritable) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write_save();
        const std::string before = read_file(db());
        // Reachable by the child: the file readable by all, and the folder (or the file) not writable.
        fs::permissions(db(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
                                  (folder ? fs::perms::others_write : fs::perms::none));
        // Has to come before the folder's own mode is set, because it opens dir_ to everyone and
        // would undo the read-only case.
        open_folders_to_all();
        if (folder)
            fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        as_unprivileged([&]() -> std::string {
            eng::PrefStore s;
            if (!s.open(dir_)) return "open refused";
            // A read-only folder may keep even reading from working; then nothing may be written.
            if (s.loaded() && s.get_int("Coin", 0) != 1234) return "values lost";
            s.set_int("Coin", 1000);
            if (s.commit()) return "commit claimed to succeed";
            if (s.notice().empty()) return "the failure was not reported";
            if (s.pending_count() != 1) return "pending writes lost";
            return {};
        });
        EXPECT_FALSE(has_file_starting("prefs.sqlite.corrupt"));
        // Compares the bytes, not just the values: a refused commit may not touch the file at all.
        EXPECT_EQ(read_file(db()), before);
    }

    // Once writable, the next commit of the same session goes through. The child makes the store
    // itself, so that it may change the file's mode.
    const std::string own = (root_ / "own").string();
    // The loop above left root_ open to everyone, so the unprivileged child can create this folder
    // in it.
    as_unprivileged([&]() -> std::string {
        eng::PrefStore s;
        if (!s.open(own) || !s.loaded()) return "open";
        s.set_int("Coin", 5);
        if (!s.commit()) return "first commit";
        s.close();
        const std::string file = own + "/prefs.sqlite";
        chmod(file.c_str(), 0444);
        if (!s.open(own) || s.get_int("Coin", 0) != 5) return "reopen read-only";
        s.set_int("Coin", 1000);
        if (s.commit()) return "commit to a read-only file claimed to succeed";
        if (s.notice().empty()) return "the failure was not reported";
        // SQLite makes the side files with the database's mode, so they are read-only too by now.
        for (const char* side : {"", "-wal", "-shm"}) chmod((file + side).c_str(), 0644);
        // Coin is not set again: the write left pending by the failed commit is what this one
        // saves, and the parent reads it as 1000 below.
        if (!s.commit()) return "retry failed: " + eng::Log::lines().back().text;
        if (!s.notice().empty()) return "notice kept after a good commit";
        return {};
    });
    eng::PrefStore s;
    ASSERT_TRUE(s.open(own));
    EXPECT_EQ(s.get_int("Coin", 0), 1000);
}

// A full disk, as a file-size limit: the writes that would grow the files fail like ENOSPC does.
TEST_F(PrefsFaults, AFullDiskFailsTheCommitAndLosesNothing) {
    write_save();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action would kill the child at the first write past the limit;
        // ignored, it lets the write return an error that the store can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        eng::PrefStore s;
        if (!s.open(dir_) || !s.loaded()) _exit(2);
        // The limit is the database's present size and holds for each file the child writes.
        // Rewriting existing bytes still works, growing past that size does not.
        rlimit lim{static_cast<rlim_t>(fs::file_size(db())), RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
        // The long text cannot fit under the limit while the small Coin could on its own, so the
        // check for 1234 at the end shows that the commit is all or nothing.
        s.set_string("CarOwn", std::string(200000, '1'));
        s.set_int("Coin", 1);
        // Each exit code names the step that failed: 2 the open, 3 the limit, 4 a commit that
        // claimed success, 5 a missing notice or lost pending writes.
        if (s.commit()) _exit(4);
        if (s.notice().empty() || s.pending_count() != 2) _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False when a signal ended the child, in which case the exit code below would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    eng::PrefStore s;
    ASSERT_TRUE(s.open(dir_));
    EXPECT_FALSE(has_file_starting("prefs.sqlite.corrupt"));
    EXPECT_EQ(s.get_int("Coin", 0), 1234);
    EXPECT_EQ(s.get_string("CarOwn", ""), "1000000010000001");
    // The child logged into its own copy of the log, so this covers only the reopening here, which
    // must find nothing wrong.
    EXPECT_EQ(errors(), 0u);
}

TEST_F(PrefsFaults, AFolderWhereTheFileShouldBeIsLeftAlone) {
    // A directory takes the database's path, so SQLite cannot open it. The store must report that
    // and start unloaded, without renaming the folder as it would a damaged file.
    fs::create_directories(db());
    eng::PrefStore s;
    ASSERT_TRUE(s.open(dir_));
    EXPECT_FALSE(s.loaded());
    EXPECT_FALSE(s.notice().empty());
    EXPECT_TRUE(fs::is_directory(db()));
    EXPECT_FALSE(has_file_starting("prefs.sqlite.corrupt"));
}

} // namespace
