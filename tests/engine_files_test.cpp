// Atomic writes: the target holds the old or the new contents, never part of either, and nothing is
// left beside it; failures name the path.
#include "engine/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs each test against a real folder under the system temp directory. The process id in the
// folder's name keeps test processes running at the same time apart, and the folder is emptied
// before each test and removed after it. The tests call the eng file functions, then check the
// disk itself through the two helpers, for contents and permission bits.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("swerve-files-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Only the nine permission bits are kept, so the file type never enters a comparison. A path
    // that cannot be read gives 0, which matches none of the modes expected below.
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777u : 0u;
    }
    fs::path dir_;
};

TEST_F(FilesTest, ReplacesTheWholeFileWithTheModeAskedAndLeavesNothingBeside) {
    std::string path = (dir_ / "state.json").string(), error;
    ASSERT_TRUE(eng::write_file_atomically(path, "old contents, longer than the new\n", &error)) << error;
    ASSERT_TRUE(eng::write_file_atomically(path, "new\n", &error, eng::kPrivateFileMode)) << error;
    EXPECT_EQ(slurp(path), "new\n");
    EXPECT_EQ(mode_of(path), 0600u);
    // Counts the folder's entries: 1 is state.json alone, and a leftover temporary file would make
    // it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, AFailedWriteKeepsTheOldFileAndNamesThePath) {
    std::string error;
    std::string missing = (dir_ / "no" / "such" / "dump.json").string();
    EXPECT_FALSE(eng::write_file_atomically(missing, "x", &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the reason inside the brackets stays open.
    EXPECT_EQ(error.rfind(missing + ": cannot write (", 0), 0u) << error;

    // A folder where the file should go: the rename fails, and the temporary file goes too.
    fs::create_directories(dir_ / "taken" / "inside");
    std::string taken = (dir_ / "taken").string();
    EXPECT_FALSE(eng::write_file_atomically(taken, "x", &error));
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_FALSE(fs::exists(eng::temp_path_for(taken)));
}

// A write killed half-way leaves a longer .part behind; the next write's file holds its own bytes only.
TEST_F(FilesTest, ALeftoverLongerPartFromAKilledWriteLeavesNoTailInTheNewFile) {
    std::string path = (dir_ / "window.json").string(), error;
    std::ofstream(eng::temp_path_for(path)) << std::string(4096, 'x');
    ASSERT_TRUE(eng::write_file_atomically(path, "{}\n", &error)) << error;
    EXPECT_EQ(slurp(path), "{}\n");
    EXPECT_FALSE(fs::exists(eng::temp_path_for(path)));
}

// Each step of a write that can fail, made to fail once: the call says so naming the file and the
// reason, the old contents stay, and no .part is left beside them.
TEST_F(FilesTest, AWriteFlushOrCloseThatFailsKeepsTheOldFileAndRemovesItsPart) {
    static int failures_left = 0;
    struct Step {
        const char* name;
        void (*arm)(eng::FileCalls&);
    } steps[] = {
        {"write", [](eng::FileCalls& c) {
             c.write = [](int, const void*, size_t) -> ssize_t { return --failures_left, errno = EIO, -1; };
         }},
        {"flush", [](eng::FileCalls& c) { c.fsync = [](int) { return --failures_left, errno = EIO, -1; }; }},
        {"close", [](eng::FileCalls& c) {
             c.close = [](int fd) {
                 ::close(fd);
                 return --failures_left, errno = EIO, -1;
             };
         }},
    };
    std::string path = (dir_ / "state.json").string(), error;
    ASSERT_TRUE(eng::write_file_atomically(path, "old\n", &error)) << error;
    const eng::FileCalls real = eng::file_calls();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        failures_left = 1;
        s.arm(eng::file_calls());
        error.clear();
        bool ok = eng::write_file_atomically(path, "new\n", &error);
        eng::file_calls() = real;
        EXPECT_FALSE(ok);
        EXPECT_EQ(failures_left, 0);
        EXPECT_EQ(error, path + ": cannot write (Input/output error)");
        EXPECT_EQ(slurp(path), "old\n");
        EXPECT_FALSE(fs::exists(eng::temp_path_for(path)));
    }
    // A file that may not grow (a full disk or a quota) fails the real write the same way.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{2, 2};
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::string e;
        bool ok = eng::write_file_atomically(path, "longer than two bytes\n", &e);
        _exit(!ok && e == path + ": cannot write (File too large)" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(path), "old\n");
    EXPECT_FALSE(fs::exists(eng::temp_path_for(path)));
}

TEST_F(FilesTest, PrivateFoldersAreMadeWithTheirParentsAndExistingOnesAreLeftAlone) {
    std::string error;
    fs::path deep = dir_ / "a" / "b";
    ASSERT_TRUE(eng::make_private_dir(deep.string(), &error)) << error;
    EXPECT_EQ(mode_of(deep), 0700u);
    EXPECT_EQ(mode_of(dir_ / "a"), 0700u);
    // Set explicitly so that the umask has no say, and different from 0700 so that a tightened
    // mode would show.
    fs::permissions(dir_, fs::perms(0755));
    ASSERT_TRUE(eng::make_private_dir(dir_.string(), &error));
    EXPECT_EQ(mode_of(dir_), 0755u) << "a folder that exists is the user's choice";
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(eng::make_private_dir((dir_ / "file").string(), &error));
}

} // namespace
