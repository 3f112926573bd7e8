// What the game reads and writes when someone else has been at the files: links planted where our files
// go, devices and pipes given as files, crafted replays, report shards and window sizes, a read-only or
// foreign save, a full disk. Nothing outside the data folder is touched, nothing hangs or aborts, and
// every refusal names the file and what was wrong.
#include "app/front_end.h"
#include "app/kept_replays.h"
#include "app/replay.h"
#include "engine/files.h"
#include "engine/json_file.h"
#include "engine/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777u : 0u;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

constexpr uid_t kNobody = 65534;

class HostileFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Log::set_console(false);
        eng::Log::clear();
        const char* bin = std::getenv("SWERVE_BIN");
        bin_ = bin ? bin : "";
        std::string tmpl = (fs::temp_directory_path() / "swerve-hostile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        eng::Log::clear();
    }

    struct Result {
        int exit_code = -1;
        std::string out, err;
    };
    // Runs the game headless with `args`; {DIR} is this test's folder. As `nobody` when asked and we are
    // root (the permission bits then decide, as for a player), through setpriv.
    Result run(std::string args, bool as_nobody = false, const std::string& prefix = "") {
        for (size_t at; (at = args.find("{DIR}")) != std::string::npos;)
            args.replace(at, 5, dir_.string());
        std::string who = as_nobody && ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        std::string cmd = prefix + who + bin_ + " --headless " + args + " >" + (dir_ / "out.txt").string() + " 2>" +
                          (dir_ / "err.txt").string() + " </dev/null";
        int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out.txt"), slurp(dir_ / "err.txt")};
    }
    // For the cases that must run as a user the kernel checks: the folders handed to nobody.
    bool can_be_nobody() {
        if (::geteuid() != 0) return true;
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) return false;
        return true;
    }
    void give_to_nobody(const fs::path& p) {
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0) << p;
        }
    }
    // Runs `fn` in a child process as nobody (when we are root); its text is the failure, "" for none.
    void as_nobody(const std::function<std::string()>& fn) {
        int pipefd[2];
        ASSERT_EQ(::pipe(pipefd), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipefd[0]);
            std::string out;
            if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) out = "SKIP";
            if (out.empty()) out = fn();
            if (::write(pipefd[1], out.data(), out.size()) < 0) _exit(3);
            _exit(0);
        }
        ::close(pipefd[1]);
        std::string got;
        char buf[512];
        for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
        ::close(pipefd[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (got == "SKIP") GTEST_SKIP() << "no user to drop to: the link cases need a user the kernel checks";
        EXPECT_EQ(got, "");
    }
    void need_bin() {
        if (bin_.empty()) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    }

    std::string bin_;
    fs::path dir_;
};

// ---------------------------------------------------------------- links in the data folder

// A link where one of our files goes points at a file of the same user outside the folder (so only our
// refusal keeps it safe, not the permission bits). The game refuses or goes around it, names the link,
// and the file outside is byte for byte and mode for mode what it was.
TEST_F(HostileFiles, ALinkWhereAFileOfOursGoesIsRefusedAndWhatItNamesIsUntouched) {
    need_bin();
    if (!can_be_nobody()) GTEST_SKIP() << "no way to run as a user other than root here (setpriv missing)";
    const struct {
        const char* name;   // the file of ours that is a link
        int exit_code;      // the run's exit code
        const char* said;   // in the run's standard error
    } cases[] = {
        {"swerve.lock", 1, "swerve.lock: is a link, not a file; it is left alone"},
        {"analytics.jsonl", 0, "analytics.jsonl: is a link, not a file; it is left alone"},
        {"games.sqlite", 0, "games.sqlite: is a link, not a file; it is left alone"},
        {"prefs.sqlite", 1, "prefs.sqlite is a link, not a file; it is left alone"}, // nothing saved: exit 1
        // The databases' journals: SQLite opens them without following a link, and the store says which.
        {"games.sqlite-journal", 0, "games.sqlite-journal: is a link, not a file; it is left alone"},
        {"prefs.sqlite-wal", 1, "prefs.sqlite-wal is a link, not a file; it is left alone"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path player = dir_ / (std::string("player-") + c.name), victim = dir_ / (std::string("victim-") + c.name);
        fs::create_directories(player);
        put(victim, "the user's own file\n");
        ::chmod(victim.c_str(), 0640);
        fs::create_symlink(victim, player / c.name);
        give_to_nobody(player);
        give_to_nobody(victim);
        give_to_nobody(player / c.name);
        Result r = run("--frames 30 --data-dir " + player.string(), true);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(count(r.err, c.said), 1u) << r.err;
        EXPECT_EQ(slurp(victim), "the user's own file\n");
        EXPECT_EQ(mode_of(victim), 0640u);
        EXPECT_TRUE(fs::is_symlink(player / c.name)) << "the link itself is left alone too";
    }
}

// A pipe where one of our files goes (someone's mkfifo) is named and gone around at once: opening it to
// write or to read would otherwise wait for the other end for ever, and the first Ctrl+C would not end it.
TEST_F(HostileFiles, APipeWhereAFileOfOursGoesDoesNotStopTheStart) {
    need_bin();
    const struct {
        const char* name;
        int exit_code;
        const char* said;
    } cases[] = {
        {"swerve.lock", 1, "swerve.lock: is a pipe, not a file; it is left alone"},
        {"analytics.jsonl", 0, "analytics.jsonl: is a pipe, not a file; it is left alone"},
        {"games.sqlite", 0, "games.sqlite: is a pipe, not a file; it is left alone"},
        {"prefs.sqlite", 1, "prefs.sqlite cannot be read (not a regular file)"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path player = dir_ / (std::string("player-") + c.name);
        fs::create_directories(player);
        ASSERT_EQ(::mkfifo((player / c.name).c_str(), 0600), 0);
        Result r = run("--frames 30 --data-dir " + player.string(), false, "timeout -s KILL 60 ");
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err; // 137 from timeout: it waited on the pipe
        EXPECT_EQ(count(r.err, c.said), 1u) << r.err;
        struct stat st {};
        EXPECT_TRUE(::lstat((player / c.name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe is left alone";
    }
}

// The data folder itself may be a link (a user's choice): the game plays in what it names.
TEST_F(HostileFiles, TheDataFolderMayItselfBeALink) {
    need_bin();
    fs::create_directories(dir_ / "elsewhere");
    fs::create_symlink(dir_ / "elsewhere", dir_ / "player");
    Result r = run("--frames 30 --data-dir {DIR}/player");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / "prefs.sqlite"));
    EXPECT_EQ(mode_of(dir_ / "elsewhere") & 0777u, 0700u);
}

// Kept replays: a replays/ that is a link is neither written in nor pruned; inside a real one only our
// regular files count, and a link named like a replay is not followed to what it names.
TEST_F(HostileFiles, PruningTheKeptReplaysNeverLeavesTheFolder) {
    give_to_nobody(dir_);
    as_nobody([&]() -> std::string {
        fs::path outside = dir_ / "outside-replays";
        fs::create_directories(outside);
        for (int i = 0; i < 15; ++i) put(outside / ("crash-2026010" + std::to_string(i % 10) + "-" + std::to_string(i) + ".replay"), "x");
        fs::path data = dir_ / "data";
        fs::create_directories(data);
        fs::create_symlink(outside, data / "replays");
        swerve::keep_newest_replays((data / "replays").string(), swerve::kKeptReplays);
        size_t left = 0;
        for (auto& e : fs::directory_iterator(outside)) left += e.is_regular_file();
        if (left != 15) return "a linked replays/ was pruned: " + std::to_string(left) + " of 15 left";
        std::string error;
        if (eng::make_private_subdir((data / "replays").string(), &error)) return "a linked replays/ was taken";
        if (error.find("replays: is a link, not a folder; it is left alone") == std::string::npos) return "said: " + error;

        fs::path real = dir_ / "real";
        fs::create_directories(real);
        put(dir_ / "precious", "keep me");
        fs::create_symlink(dir_ / "precious", real / "crash-00000000-000000-0.replay"); // sorts first
        for (int i = 1; i <= 12; ++i) put(real / ("crash-20260101-0000" + std::to_string(10 + i) + "-1.replay"), "x");
        swerve::keep_newest_replays(real.string(), swerve::kKeptReplays);
        size_t files = 0;
        for (auto& e : fs::directory_iterator(real)) files += fs::is_regular_file(fs::symlink_status(e.path()));
        if (files != swerve::kKeptReplays) return "kept " + std::to_string(files) + " replays";
        if (slurp(dir_ / "precious") != "keep me") return "a link was followed";
        return {};
    });
}

// The atomic writer never writes through a link: a link planted at the temporary name is removed as a
// name, and a link at the target is replaced by the file, never written through.
TEST_F(HostileFiles, TheAtomicWriterNeverWritesThroughALink) {
    give_to_nobody(dir_);
    as_nobody([&]() -> std::string {
        put(dir_ / "victim", "victim");
        fs::create_symlink(dir_ / "victim", dir_ / "window.json.part");
        std::string error;
        if (!eng::write_file_atomically((dir_ / "window.json").string(), "{}", &error, eng::kPrivateFileMode))
            return "write: " + error;
        if (slurp(dir_ / "victim") != "victim") return "written through the .part link";
        if (fs::is_symlink(dir_ / "window.json") || slurp(dir_ / "window.json") != "{}") return "target";
        if (mode_of(dir_ / "window.json") != 0600u) return "mode " + std::to_string(mode_of(dir_ / "window.json"));
        fs::remove(dir_ / "window.json");
        fs::create_symlink(dir_ / "victim", dir_ / "window.json");
        int w = 0, h = 0;
        std::string why;
        if (swerve::read_window_size((dir_ / "window.json").string(), &w, &h, &why)) return "read through a link";
        if (why.find("window.json: is a link, not a file; it is left alone") == std::string::npos) return "said: " + why;
        if (!eng::write_file_atomically((dir_ / "window.json").string(), "{}", &error)) return "write over the link";
        if (slurp(dir_ / "victim") != "victim" || fs::is_symlink(dir_ / "window.json")) return "written through the link";
        return {};
    });
}

// ---------------------------------------------------------------- bounded reading

// Every file is read through one reader: what is not a regular file is named for what it is, and a
// file is read up to its cap and not a byte past it.
TEST_F(HostileFiles, TheBoundedReaderNamesWhatIsNotAFileAndStopsAtItsCap) {
    fs::create_directories(dir_ / "folder");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = (dir_ / "sock").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    put(dir_ / "at-cap", std::string(100, 'a'));
    put(dir_ / "past-cap", std::string(101, 'a'));
    fs::create_symlink(dir_ / "at-cap", dir_ / "link");
    const struct {
        std::string path;
        bool follow;
        const char* said; // "" when it reads
    } cases[] = {
        {(dir_ / "at-cap").string(), true, ""},
        {(dir_ / "past-cap").string(), true, "past-cap: larger than 100 bytes"},
        {(dir_ / "folder").string(), true, "folder: is a folder, not a file"},
        {"/dev/zero", true, "/dev/zero: is a device, not a file"},
        {"/dev/urandom", true, "/dev/urandom: is a device, not a file"},
        {(dir_ / "fifo").string(), true, "fifo: is a pipe, not a file"},
        {sock_path, true, "sock: is a socket, not a file"},
        {(dir_ / "missing").string(), true, "missing: cannot open the file (no such file)"},
        {(dir_ / "link").string(), true, ""},
        {(dir_ / "link").string(), false, "link: is a link, not a file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text, error;
        bool ok = eng::read_file_bounded(c.path, 100, &text, &error, c.follow);
        EXPECT_EQ(ok, std::string(c.said).empty()) << error;
        if (ok) EXPECT_EQ(text, std::string(100, 'a'));
        else EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    ::close(sock);
}

// What used to grow without end or abort: the reading stops at once with the file named.
TEST_F(HostileFiles, DevicesAndPipesGivenAsInputsEndAtOnce) {
    need_bin();
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir_ / "shard");
    fs::create_symlink("/dev/zero", dir_ / "shard" / "report.json");
    fs::create_directories(dir_ / "pipe-shard");
    ASSERT_EQ(::mkfifo((dir_ / "pipe-shard" / "report.json").c_str(), 0600), 0);
    const struct {
        const char* args;
        int exit_code;
        const char* said;
    } cases[] = {
        {"--script /dev/zero", 2, "--script /dev/zero: is a device, not a file"},
        {"--replay /dev/zero", 2, "--replay /dev/zero: is a device, not a file"},
        {"--replay {DIR}/fifo", 2, "/fifo: is a pipe, not a file"},
        {"--merge-reports {DIR}/shard --report {DIR}/out", 2, "/shard/report.json: is a device, not a file"},
        {"--merge-reports {DIR}/pipe-shard --report {DIR}/out", 2, "/pipe-shard/report.json: is a pipe, not a file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = run(std::string("--data-dir {DIR}/player ") + c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(count(r.err, c.said), 1u) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "player"));
        EXPECT_FALSE(fs::exists(dir_ / "out"));
    }
}

// ---------------------------------------------------------------- hostile contents

TEST_F(HostileFiles, AWindowSizeThatIsNotTwoWholeNumbersInRangeIsSaidAndIgnored) {
    const struct {
        const char* text;
        const char* said; // "" when it is taken
        int width, height;
    } cases[] = {
        {R"({"width": 540, "height": 960})", "", 540, 960},
        {R"({"width": 180, "height": 320})", "", 180, 320},
        {R"({"width": 8192, "height": 8192})", "", 8192, 8192},
        {R"({"width": 179, "height": 960})", R"("width" must be a whole number from 180 to 8192, not 179)", 0, 0},
        {R"({"width": 540, "height": 8193})", R"("height" must be a whole number from 320 to 8192, not 8193)", 0, 0},
        {R"({"width": "wide", "height": 960})", R"("width" must be a whole number from 180 to 8192, not the text "wide")", 0, 0},
        {R"({"width": 540.5, "height": 960})", R"("width" must be a whole number from 180 to 8192, not 540.5)", 0, 0},
        {R"({"width": null, "height": 960})", R"("width" must be a whole number from 180 to 8192, not null)", 0, 0},
        {R"({"width": 540})", R"("height" is missing)", 0, 0},
        {R"({"width": 18446744073709551615, "height": 960})", R"("width" must be a whole number from 180 to 8192)", 0, 0},
        {R"([540, 960])", "window.json: must be an object, not a list", 0, 0},
        {R"({"width": 1e400})", "not valid JSON", 0, 0},
        {"", "not valid JSON", 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(dir_ / "window.json", c.text);
        int w = 0, h = 0;
        std::string why;
        bool ok = swerve::read_window_size((dir_ / "window.json").string(), &w, &h, &why);
        EXPECT_EQ(ok, std::string(c.said).empty()) << why;
        if (ok) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        } else {
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
            EXPECT_EQ(why.rfind((dir_ / "window.json").string(), 0), 0u) << "the file is named first: " << why;
        }
    }
    int w = 0, h = 0;
    std::string why;
    EXPECT_FALSE(swerve::read_window_size((dir_ / "none.json").string(), &w, &h, &why));
    EXPECT_EQ(why, "") << "no file yet is nothing to say";
}

// Shards a hand or a fuzzer made: each refused with the field named, nothing written, never an abort
// or a figure silently changed. A shard at a limit still merges.
TEST_F(HostileFiles, ReportShardsOutsideTheirRangesAreRefusedWithTheFieldNamed) {
    need_bin();
    Result made = run("--simulate 2 --seconds 20 --report {DIR}/good --data-dir {DIR}/sim");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    nlohmann::json good = nlohmann::json::parse(slurp(dir_ / "good" / "report.json"));
    ASSERT_FALSE(good["runs"].empty());
    using Edit = std::function<void(nlohmann::json&)>;
    const struct {
        const char* name;
        Edit edit;
        const char* said; // "" when it merges
    } cases[] = {
        {"format as text", [](auto& j) { j["format"] = "1"; }, "not a report of format 1"},
        {"crash step at the limit", [](auto& j) { j["runs"][0]["crashes"] = {{{"shape", "s"}, {"step", 10000}, {"lane", "left"}, {"life", 1.0}, {"theme", 0}, {"themesSeen", 1}, {"after", ""}, {"boost", false}, {"avoidable", true}, {"coins", 0}}}; }, ""},
        {"crash step one past", [](auto& j) { j["runs"][0]["crashes"] = {{{"shape", "s"}, {"step", 10001}, {"lane", "left"}, {"life", 1.0}, {"theme", 0}, {"themesSeen", 1}, {"after", ""}, {"boost", false}, {"avoidable", true}, {"coins", 0}}}; },
         R"(runs[0]: crashes[0]: "step" must be a whole number from 0 to 10000, not 10001)"},
        {"crash step int max", [](auto& j) { j["runs"][0]["crashes"] = {{{"shape", "s"}, {"step", 2147483647}, {"lane", "left"}, {"life", 1.0}, {"theme", 0}, {"themesSeen", 1}, {"after", ""}, {"boost", false}, {"avoidable", true}, {"coins", 0}}}; },
         R"("step" must be a whole number from 0 to 10000, not 2147483647)"},
        {"coins at the limit", [](auto& j) { j["runs"][0]["coins"] = 1000000000; }, ""},
        {"a life's coins at the limit", [](auto& j) { j["runs"][0]["crashes"] = {{{"shape", "s"}, {"step", 1}, {"lane", "left"}, {"life", 1.0}, {"theme", 0}, {"themesSeen", 1}, {"after", ""}, {"boost", false}, {"avoidable", true}, {"coins", 1000000000}}}; }, ""},
        {"a life's coins one past", [](auto& j) { j["runs"][0]["crashes"] = {{{"shape", "s"}, {"step", 1}, {"lane", "left"}, {"life", 1.0}, {"theme", 0}, {"themesSeen", 1}, {"after", ""}, {"boost", false}, {"avoidable", true}, {"coins", 1000000001}}}; },
         R"(runs[0]: crashes[0]: "coins" must be a whole number from 0 to 1000000000, not 1000000001)"},
        {"pickups' coins negative", [](auto& j) { j["runs"][0]["coinsBySource"]["pickups"] = -1; },
         R"(runs[0]: coinsBySource: "pickups" must be a whole number from 0 to 1000000000, not -1)"},
        {"coins by source not an object", [](auto& j) { j["runs"][0]["coinsBySource"] = 3; },
         R"(runs[0]: "coinsBySource" must be an object, not 3)"},
        {"coins 2^40", [](auto& j) { j["runs"][0]["coins"] = 1099511627776LL; },
         R"(runs[0]: "coins" must be a whole number from 0 to 1000000000, not 1099511627776)"},
        {"seed -1", [](auto& j) { j["runs"][0]["seed"] = -1; }, R"(runs[0]: "seed" must be a whole number from 0 to 18446744073709551615, not -1)"},
        {"length 1e308", [](auto& j) { j["runs"][0]["length"] = 1e308; }, R"("length" must be a number from 0 to 1e+06, not 1e+308)"},
        {"length as text", [](auto& j) { j["runs"][0]["length"] = "long"; }, R"("length" must be a number from 0 to 1e+06, not the text "long")"},
        {"lane unknown", [](auto& j) { j["runs"][0]["crashes"] = {{{"shape", "s"}, {"step", 1}, {"lane", "up"}, {"life", 1.0}, {"theme", 0}, {"themesSeen", 1}, {"after", ""}, {"boost", false}, {"avoidable", true}, {"coins", 0}}}; },
         R"("lane" must be left, middle or right, not "up")"},
        {"a crash's life longer than its run",
         [](auto& j) {
             j["runs"][0]["crashes"] = {{{"shape", "s"}, {"step", 1}, {"lane", "left"}, {"life", 1e6}, {"theme", 0}, {"themesSeen", 1}, {"after", ""}, {"boost", false}, {"avoidable", true}, {"coins", 0}}};
         },
         R"(runs[0]: crashes[0]: "life" must be a number from 0 to )"},
        {"traffic placed at the limit",
         [](auto& j) {
             for (auto& run : j["runs"]) run["spawnsByShape"] = nlohmann::json::object();
             j["runs"][0]["spawnsByShape"] = {{"a", 500000000}, {"b", 500000000}};
         },
         ""},
        {"traffic placed one past",
         [](auto& j) {
             for (auto& run : j["runs"]) run["spawnsByShape"] = nlohmann::json::object();
             j["runs"][0]["spawnsByShape"] = {{"a", 500000000}, {"b", 500000001}};
         },
         "the shards place more than 1000000000 traffic shapes together"},
        {"traffic placed as text", [](auto& j) { j["runs"][0]["spawnsByShape"] = {{"a", "many"}}; },
         R"("spawnsByShape": "a" must be a whole number from 0 to 1000000000, not the text "many")"},
        {"an unknown bot", [](auto& j) { j["bot"] = "robot"; }, "a report of an unknown bot 'robot'"},
        {"no runs", [](auto& j) { j.erase("runs"); }, R"("runs" is missing)"},
        {"runs not a list", [](auto& j) { j["runs"] = {{"0", 1}}; }, R"("runs" must be a list, not an object)"},
        {"a list, not a report", [](auto& j) { j = nlohmann::json::array(); }, "must be an object, not a list"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json j = good;
        c.edit(j);
        fs::remove_all(dir_ / "shard");
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "shard");
        put(dir_ / "shard" / "report.json", j.dump());
        Result r = run("--merge-reports {DIR}/shard --report {DIR}/out");
        if (std::string(c.said).empty()) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            nlohmann::json merged = nlohmann::json::parse(slurp(dir_ / "out" / "report.json"));
            EXPECT_EQ(merged["runs"][0], j["runs"][0]) << "every figure as the shard gave it";
        } else {
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(count(r.err, c.said), 1u) << r.err;
            EXPECT_FALSE(fs::exists(dir_ / "out" / "report.json"));
        }
    }
}

// A replay's figures are bounded by the command line's ranges and by the file itself, since anyone can
// sign a file again: no end, no checks, checks out of order or past the end is a refusal (exit 2), never
// "matched". Each file is signed as the recorder signs, so the checksum passes.
TEST_F(HostileFiles, AReplayThatCannotProveItsRunIsRefused) {
    need_bin();
    Result rec = run("--frames 400 --record {DIR}/good.replay --data-dir {DIR}/rec");
    ASSERT_EQ(rec.exit_code, 0) << rec.err;
    swerve::Replay good;
    std::string error;
    ASSERT_TRUE(swerve::parse_replay(slurp(dir_ / "good.replay"), good, &error)) << error;
    ASSERT_GE(good.checks.size(), 3u);
    using Edit = std::function<void(swerve::Replay&)>;
    const struct {
        const char* name;
        Edit edit;
        const char* said; // "" when it plays and matches
    } cases[] = {
        {"as recorded", [](auto&) {}, ""},
        {"end at a long's end", [](auto& r) { r.frames = 9223372036854775807L; },
         "the replay's end frame 9223372036854775807 is outside 0 to 2147483647"},
        {"end one past the command line's", [](auto& r) { r.frames = 2147483648L; }, "the replay's end frame 2147483648 is outside"},
        {"end -5", [](auto& r) { r.frames = -5; }, "the replay's end frame -5 is outside 0 to 2147483647"},
        {"no state checks", [](auto& r) { r.checks.clear(); }, "the replay holds no state checks"},
        {"two checks swapped", [](auto& r) { std::swap(r.checks[1], r.checks[2]); }, "the state checks are out of order"},
        {"checks past the end",
         [](auto& r) {
             r.inputs.clear();
             r.answers.clear();
             r.frame_lengths.clear();
             r.frames = r.checks.back().frame - 1;
         },
         "lies past the replay's end"},
        {"frame nan", [](auto& r) { r.frame_seconds = NAN; }, "the replay's frame length nan is outside 0.001 to 1 s"},
        {"frame 0", [](auto& r) { r.frame_seconds = 0; }, "the replay's frame length 0 is outside 0.001 to 1 s"},
        {"frame -1", [](auto& r) { r.frame_seconds = -1; }, "the replay's frame length -1 is outside 0.001 to 1 s"},
        {"frame inf", [](auto& r) { r.frame_seconds = INFINITY; }, "the replay's frame length inf is outside 0.001 to 1 s"},
        {"frame one past 1 s", [](auto& r) { r.frame_seconds = 1.0001f; }, "is outside 0.001 to 1 s"},
        {"a frame's length 0", [](auto& r) { r.frame_lengths = {{5, 0.0f}}; }, "the length of frame 5, 0, is outside 0.001 to 1 s"},
        {"a frame's length past the end", [](auto& r) { r.frame_lengths = {{r.frames, 0.02f}}; }, "a frame length's frame"},
        {"an input past the end", [](auto& r) { r.inputs.push_back(r.inputs.empty() ? swerve::ReplayInput{} : r.inputs.back()); r.inputs.back().frame = r.frames + 1; },
         "an input's frame"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        swerve::Replay r = good;
        c.edit(r);
        put(dir_ / "crafted.replay", swerve::replay_text(r));
        fs::remove_all(dir_ / "player");
        Result got = run("--replay {DIR}/crafted.replay --data-dir {DIR}/player");
        if (std::string(c.said).empty()) {
            EXPECT_EQ(got.exit_code, 0) << got.err;
            EXPECT_EQ(count(got.err, std::to_string(good.checks.size()) + " state checks matched"), 1u) << got.err;
        } else {
            EXPECT_EQ(got.exit_code, 2) << got.err;
            EXPECT_EQ(count(got.err, c.said), 1u) << got.err;
            EXPECT_EQ(count(got.err, "state checks matched"), 0u) << got.err;
            EXPECT_FALSE(fs::exists(dir_ / "player")) << "nothing made for a replay that is refused";
        }
    }
}

// ---------------------------------------------------------------- permissions and saves

// Files are private from their first byte (a kill during the first start leaves none readable by others),
// the data folder is tightened when it is ours, and a save the player made read-only stays read-only,
// unwritten, with the player told once.
TEST_F(HostileFiles, FilesArePrivateFromTheFirstByteAndAReadOnlySaveStaysAsItIs) {
    need_bin();
    // umask 022 lets 0644 through: only the open mode makes the files private.
    Result first = run("--frames 30 --data-dir {DIR}/player", false, "umask 022; ");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    for (auto& f : fs::directory_iterator(dir_ / "player")) EXPECT_EQ(mode_of(f.path()), 0600u) << f.path();

    fs::create_directories(dir_ / "open");
    ::chmod((dir_ / "open").c_str(), 0755);
    Result open = run("--frames 30 --data-dir {DIR}/open");
    ASSERT_EQ(open.exit_code, 0) << open.err;
    EXPECT_EQ(mode_of(dir_ / "open"), 0700u) << "an existing 0755 folder of ours is tightened";

    // Frozen: 0400. It keeps its values and its mode, whatever we run as.
    fs::path save = dir_ / "player" / "prefs.sqlite";
    std::string before = slurp(save);
    ::chmod(save.c_str(), 0400);
    Result frozen = run("--script " + std::string(SWERVE_SOURCE_DIR) + "/tests/kill/session.script --data-dir {DIR}/player");
    EXPECT_EQ(frozen.exit_code, 0) << frozen.err;
    EXPECT_EQ(mode_of(save), 0400u);
    EXPECT_EQ(slurp(save), before) << "nothing written to a read-only save";
    EXPECT_EQ(count(frozen.err, "is read-only: the game plays with what it holds, and this session's progress will not be kept."), 1u)
        << frozen.err;
    EXPECT_LE(count(frozen.err, "is read-only;"), 1u) << "said once, not at every commit";
}

// A full disk: every commit of the run fails, and a headless run says so and exits 1, not 0.
TEST_F(HostileFiles, AHeadlessRunWhoseEverySaveFailedExitsOne) {
    need_bin();
    Result first = run("--frames 30 --data-dir {DIR}/player");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // No file may grow past 512 bytes, as on a full disk; SIGXFSZ ignored so writes fail with EFBIG. The
    // messages go through a pipe, which the limit does not reach.
    std::string cmd = "(trap '' XFSZ; ulimit -f 1; exec " + bin_ + " --headless --script " + SWERVE_SOURCE_DIR +
                      "/tests/kill/session.script --data-dir " + (dir_ / "player").string() + " 2>&1 >/dev/null </dev/null) | cat >" +
                      (dir_ / "err.txt").string() + "\nexit ${PIPESTATUS[0]}\n";
    put(dir_ / "full.sh", cmd);
    int status = std::system(("bash " + (dir_ / "full.sh").string()).c_str());
    Result full{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", slurp(dir_ / "err.txt")};
    EXPECT_EQ(full.exit_code, 1) << full.err;
    EXPECT_EQ(count(full.err, "saves to " + (dir_ / "player" / "prefs.sqlite").string() + " could be written; its progress is lost"), 1u)
        << full.err;
}

// Another program's database where the leaderboard goes is moved aside once, and scores are kept again.
TEST_F(HostileFiles, AForeignGamesStoreIsSetAsideOnce) {
    need_bin();
    fs::create_directories(dir_ / "player");
    std::string sql = "sqlite3 " + (dir_ / "player" / "games.sqlite").string() +
                      " 'CREATE TABLE scores (a, b, c); INSERT INTO scores VALUES (1, 2, 3);' 2>/dev/null";
    if (std::system(sql.c_str()) != 0) GTEST_SKIP() << "the sqlite3 tool makes the foreign file";
    Result first = run("--frames 30 --data-dir {DIR}/player");
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(count(first.err, "is not a store of this game (the table 'scores' has other columns); moved it to "), 1u) << first.err;
    size_t aside = 0;
    for (auto& f : fs::directory_iterator(dir_ / "player")) aside += f.path().filename().string().starts_with("games.sqlite.foreign-");
    EXPECT_EQ(aside, 1u);
    Result second = run("--frames 30 --data-dir {DIR}/player");
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(count(second.err, "games stand-in"), 0u) << "once: the fresh store is ours " << second.err;
}

// ---------------------------------------------------------------- leftovers

// A replay that fails leaves no scratch copy of the saves behind, whichever way it fails; what a kill -9
// left is swept at the next start, and a scratch folder of a process still running is kept.
TEST_F(HostileFiles, ScratchFoldersAndPartFilesGoOnEveryWayOutAndAreSweptAtTheNextStart) {
    need_bin();
    Result rec = run("--frames 200 --record {DIR}/good.replay --data-dir {DIR}/rec");
    ASSERT_EQ(rec.exit_code, 0) << rec.err;
    // The scene cannot be loaded: the run fails after the scratch folder was made.
    swerve::Replay r;
    std::string error;
    ASSERT_TRUE(swerve::parse_replay(slurp(dir_ / "good.replay"), r, &error)) << error;
    r.scene = (dir_ / "no-scene.json").string();
    put(dir_ / "bad-scene.replay", swerve::replay_text(r));
    ASSERT_TRUE(swerve::parse_replay(slurp(dir_ / "good.replay"), r, &error)) << error;
    r.checks[0].total ^= 1;
    put(dir_ / "bad-check.replay", swerve::replay_text(r));
    const struct {
        const char* name;
        std::string args;
        int exit_code;
    } cases[] = {
        {"the scene cannot be loaded", "--replay {DIR}/bad-scene.replay", 1},
        {"a state check fails", "--replay {DIR}/bad-check.replay", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "player");
        Result got = run(c.args + " --data-dir {DIR}/player");
        EXPECT_EQ(got.exit_code, c.exit_code) << got.err;
        if (fs::exists(dir_ / "player")) {
            for (auto& f : fs::directory_iterator(dir_ / "player"))
                EXPECT_FALSE(f.path().filename().string().starts_with("replay-")) << f.path();
        }
    }

    // What a kill -9 leaves: a scratch folder of a process that is gone, .part files; and one still running.
    fs::create_directories(dir_ / "player" / "replay-999999999" / "data");
    fs::create_directories(dir_ / "player" / "jobs-999999998");
    fs::create_directories(dir_ / "player" / "replays");
    std::string alive = "replay-" + std::to_string(::getpid());
    fs::create_directories(dir_ / "player" / alive);
    put(dir_ / "player" / "window.json.part", "{");
    put(dir_ / "player" / "replays" / "crash-1.replay.part", "x");
    put(dir_ / "victim", "keep");
    fs::create_symlink(dir_ / "victim", dir_ / "player" / "replay-999999997");
    Result sweep = run("--frames 3 --data-dir {DIR}/player");
    ASSERT_EQ(sweep.exit_code, 0) << sweep.err;
    EXPECT_FALSE(fs::exists(dir_ / "player" / "replay-999999999"));
    EXPECT_FALSE(fs::exists(dir_ / "player" / "jobs-999999998"));
    EXPECT_FALSE(fs::exists(dir_ / "player" / "window.json.part"));
    EXPECT_FALSE(fs::exists(dir_ / "player" / "replays" / "crash-1.replay.part"));
    EXPECT_TRUE(fs::exists(dir_ / "player" / alive)) << "a live process's scratch is its own";
    EXPECT_EQ(slurp(dir_ / "victim"), "keep");
    EXPECT_EQ(count(sweep.err, "removed 4 leftovers of an earlier run"), 1u) << sweep.err;
}

// A signal while a file is being written under its .part name: the .part goes with the process.
TEST_F(HostileFiles, ASignalDuringTheSoundFileLeavesNoPartFile) {
    need_bin();
    for (const char* sig : {"INT", "TERM"}) {
        SCOPED_TRACE(sig);
        fs::remove_all(dir_ / "out.wav");
        std::string cmd = bin_ + " --headless --seconds 360000 --audio-out " + (dir_ / "out.wav").string() + " --data-dir " +
                          (dir_ / "player").string() + " >/dev/null 2>&1 & echo $! >" + (dir_ / "pid").string();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        pid_t pid = std::stoi(slurp(dir_ / "pid"));
        for (int i = 0; i < 500 && !fs::exists(dir_ / "out.wav.part"); ++i) ::usleep(10000);
        ASSERT_TRUE(fs::exists(dir_ / "out.wav.part"));
        // Twice: the first ends the run cleanly, the second (as an impatient user) ends it at once.
        ::kill(pid, std::string(sig) == "INT" ? SIGINT : SIGTERM);
        ::kill(pid, std::string(sig) == "INT" ? SIGINT : SIGTERM);
        for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) ::usleep(10000);
        EXPECT_FALSE(fs::exists(dir_ / "out.wav.part"));
    }
}

} // namespace
