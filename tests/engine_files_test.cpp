// Atomic writes: the target holds the old or the new contents, never part of either, and nothing is
// left beside it; failures name the path.
#include "engine/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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
