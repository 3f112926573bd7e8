// Replays: the file refuses what it cannot trust, a recorded run plays back to the same state hashes,
// and a changed input is caught at the first check after it. The golden replay pins the game's
// behaviour: when a change alters it on purpose, scripts/update-golden re-records it.
#include "app/front_end.h"
#include "app/kept_replays.h"
#include "app/replay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using swerve::Replay;

Replay small_replay() {
    Replay r;
    r.build = swerve::replay_build();
    r.seed = 7;
    r.scene = "scenes/gameplay.json";
    r.settings = "{\"a\": 1}\n";
    r.prefs = {{"Coin", {{"i", 5}}}};
    r.parts = {"objects:Road", "values"};
    r.inputs.push_back({0, {eng::TapeEvent::Kind::UiPress, 0, {}, "UI/Menu/Play \"quoted\""}});
    r.inputs.push_back({61, {eng::TapeEvent::Kind::TouchDown, 2, {540.25f, 1.0f / 3.0f}, {}}});
    r.frame_lengths.push_back({30, 0.1f});
    using services::SdkAnswerKind;
    r.answers.push_back({12, {SdkAnswerKind::SignIn, true, {}, 0}});
    r.answers.push_back({61, {SdkAnswerKind::RewardReady, false, {}, 0}});
    r.answers.push_back({75, {SdkAnswerKind::Reward, true, "Re \"view\"", 0.1}});
    r.checks.push_back({60, 0x0123456789abcdefull, {0x1234, 0xffff}});
    r.today = "2027-01-02";
    r.line_day = "2027-01-02";
    r.line_score = 812.5f;
    r.line_step = 0.1f;
    r.line = {{0, 0.5f}, {-1.0f / 3.0f, 12.25f}, {1, 40}};
    r.frames = 90;
    return r;
}

// The window's frames last the real time between them, under a millisecond at times (the first frame,
// no vsync), and the session's replay records each one: every length the window gives must be one a
// replay takes, or the crash the player kept cannot be watched.
TEST(ReplayFile, EveryFrameLengthTheWindowGivesIsOneAReplayTakes) {
    for (float measured : {0.0f, 0.000864618f, 0.000999f, 0.001f, 1.0f / 60, 0.1f, 0.25f, 5.0f}) {
        SCOPED_TRACE(measured);
        Replay r = small_replay();
        float dt = swerve::window_frame_seconds(measured);
        r.frame_lengths = {{30, dt}};
        Replay back;
        std::string error;
        ASSERT_TRUE(swerve::parse_replay(swerve::replay_text(r), back, &error)) << error;
        EXPECT_EQ(back.frame_lengths[0].second, dt);
        EXPECT_LE(dt, 0.1f);
    }
}

TEST(ReplayFile, ReadsBackWhatWasWritten) {
    Replay r = small_replay();
    Replay back;
    std::string error;
    ASSERT_TRUE(swerve::parse_replay(swerve::replay_text(r), back, &error)) << error;
    EXPECT_EQ(back.seed, 7u);
    EXPECT_EQ(back.settings, r.settings);
    EXPECT_EQ(back.prefs, r.prefs);
    ASSERT_EQ(back.inputs.size(), 2u);
    EXPECT_EQ(back.inputs[0].event.text, r.inputs[0].event.text);
    EXPECT_EQ(back.inputs[1].frame, 61);
    // Positions and frame lengths come back bit for bit: a replay feeds exactly what the run had.
    EXPECT_EQ(back.inputs[1].event.position.y, r.inputs[1].event.position.y);
    EXPECT_EQ(back.frame_lengths[0].second, 0.1f);
    ASSERT_EQ(back.answers.size(), 3u);
    EXPECT_EQ(back.answers[1].frame, 61);
    EXPECT_EQ(back.answers[1].answer.kind, services::SdkAnswerKind::RewardReady);
    EXPECT_FALSE(back.answers[1].answer.ok);
    EXPECT_EQ(back.answers[2].answer.type, r.answers[2].answer.type);
    EXPECT_EQ(back.answers[2].answer.amount, 0.1); // the reward's amount bit for bit
    EXPECT_EQ(back.checks[0].total, r.checks[0].total);
    EXPECT_EQ(back.checks[0].parts, r.checks[0].parts);
    EXPECT_EQ(back.frames, 90);
    // The day and the daily best's line, for its ghost, come back bit for bit too.
    EXPECT_EQ(back.today, "2027-01-02");
    EXPECT_EQ(back.line_day, "2027-01-02");
    EXPECT_EQ(back.line_score, 812.5f);
    EXPECT_EQ(back.line_step, 0.1f);
    EXPECT_EQ(back.line, r.line);
    EXPECT_EQ(swerve::replay_text(back), swerve::replay_text(r));
}

TEST(ReplayFile, RefusesWhatItCannotTrust) {
    std::string good = swerve::replay_text(small_replay());
    auto flip = [&](size_t at) {
        std::string t = good;
        t[at] ^= 1;
        return t;
    };
    // A file changed on purpose, with its checksum made good again: only then do the other checks speak.
    auto resigned = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        std::string signed_part = t.substr(0, t.rfind("\nend ") + 1) + "end 90 ";
        uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : signed_part) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
        char buf[20];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
        return signed_part + buf + "\n";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"one byte in the header", flip(20), "damaged"},
        {"one byte in an input", flip(good.find("\ni 61") + 6), "damaged"},
        {"one byte in the checksum", flip(good.size() - 3), "damaged"},
        {"cut short", good.substr(0, good.size() / 2), "cut short"},
        {"not a replay", "hello\n", "not a replay"},
        {"another build", resigned("build " + swerve::replay_build(), "build 9.9.9"), "recorded by swerve 9.9.9"},
        {"another format", resigned("swerve-replay 3", "swerve-replay 4"), "format 4"},
        {"the format before the SDKs' answers", resigned("swerve-replay 3", "swerve-replay 1"),
         "in format 1; this build reads format 3 (record it again with this build)"},
        {"the format before the day and the ghost's line", resigned("swerve-replay 3", "swerve-replay 2"),
         "in format 2; this build reads format 3 (record it again with this build)"},
        {"a ghost line with a point cut in half", resigned(" 1,40\n", " 1\n"), "a ghost line that cannot be read"},
        {"a ghost line without its score", resigned("line 2027-01-02 812.5 0.100000001", "line 2027-01-02"),
         "a ghost line that cannot be read"},
        {"an unknown record", resigned("seed 7", "sead 7"), "unknown record"},
    };
    for (auto& c : cases) {
        Replay out;
        std::string error;
        EXPECT_FALSE(swerve::parse_replay(c.text, out, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(ReplayHash, NamesThePartsThatDiffer) {
    nlohmann::json a = {{"values", {{"Coin", 3}}},
                        {"log", {"anything"}},
                        {"objects", {{{"path", "Road/Player"}, {"position", {0, 1, 0}}}, {{"path", "UI/Menu"}}}}};
    nlohmann::json b = a;
    b["log"] = {"other messages"}; // the log is not state
    auto parts = swerve::state_parts(a);
    EXPECT_EQ(parts, (std::vector<std::string>{"objects:Road", "objects:UI", "values"}));
    auto ca = swerve::state_check(a, parts, 60);
    EXPECT_EQ(swerve::check_difference(ca, swerve::state_check(b, parts, 60), parts), "");
    b["objects"][0]["position"][1] = 1.0000001;
    EXPECT_EQ(swerve::check_difference(ca, swerve::state_check(b, parts, 60), parts), "objects:Road");
}

TEST(KeptReplays, TheNewestTenCrashesStayAndNothingElseGoes) {
    fs::path dir = fs::temp_directory_path() / ("swerve-kept-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Twelve crashes over two days (names sort as their UTC times), and files that are not crash replays.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("crash-2026122" + std::to_string(3 + i / 6) + "-1" + std::to_string(i % 6) + "0000-" +
                        std::to_string(100 * i) + ".replay");
    for (auto& n : names) std::ofstream(dir / n) << "x";
    std::ofstream(dir / "mine.replay") << "x";
    std::ofstream(dir / "crash-notes.txt") << "x";
    swerve::keep_newest_replays(dir.string(), swerve::kKeptReplays);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fs::exists(dir / names[i]), i >= 2) << names[i];
    EXPECT_TRUE(fs::exists(dir / "mine.replay"));
    EXPECT_TRUE(fs::exists(dir / "crash-notes.txt"));
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- the real binary

struct ReplayBinary : ::testing::Test {
    const char* bin = std::getenv("SWERVE_BIN");
    fs::path dir;
    void SetUp() override {
        if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
        dir = fs::temp_directory_path() / ("swerve-replay-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Runs the game with `args`; returns the exit code, standard error in *err.
    int run(const std::string& args, std::string* err) {
        std::string errfile = (dir / "stderr.txt").string();
        std::string cmd = std::string(bin) + " " + args + " 2>" + errfile + " >/dev/null";
        int status = std::system(cmd.c_str());
        std::ifstream in(errfile);
        std::stringstream s;
        s << in.rdbuf();
        *err = s.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ReplayBinary, GoldenReplayPlaysToItsHashes) {
    std::string err;
    int rc = run("--replay " SWERVE_SOURCE_DIR "/tests/golden/drive.replay --data-dir " + (dir / "d").string(), &err);
    EXPECT_EQ(rc, 0) << err << "\nIf the game's behaviour changed on purpose, run scripts/update-golden.";
    EXPECT_NE(err.find("state checks matched"), std::string::npos) << err;
}

TEST_F(ReplayBinary, RecordedRunReplaysAndAChangedInputIsCaught) {
    std::string err;
    std::string rec = (dir / "run.replay").string();
    ASSERT_EQ(run("--headless --autopilot --seconds 12 --seed 5 --data-dir " + (dir / "a").string() + " --record " + rec, &err), 0)
        << err;
    ASSERT_EQ(run("--replay " + rec + " --data-dir " + (dir / "b").string(), &err), 0) << err;
    EXPECT_NE(err.find("720 frames played, 12 state checks matched"), std::string::npos) << err;

    // Move the first swipe's finger: the run goes another way from there on.
    swerve::Replay r;
    ASSERT_TRUE(swerve::load_replay(rec, r, &err)) << err;
    long changed = -1;
    for (auto& in : r.inputs)
        if (in.event.kind == eng::TapeEvent::Kind::TouchDown) {
            in.event.position.x += 300;
            changed = in.frame;
            break;
        }
    ASSERT_GE(changed, 0) << "the bot swiped in 12 s";
    ASSERT_TRUE(swerve::save_replay(rec, r, &err)) << err;
    EXPECT_EQ(run("--replay " + rec + " --data-dir " + (dir / "c").string(), &err), 1);
    long first_check = (changed / 60 + 1) * 60;
    EXPECT_NE(err.find("first mismatch after frame " + std::to_string(first_check) + " "), std::string::npos)
        << "input changed before frame " << changed << ": " << err;
}

// A script's `within` waits frame by frame through the main loop, so a recording of it has every frame
// (it used to run its frames itself, unseen by the recorder, and the replay came out short).
TEST_F(ReplayBinary, AScriptThatWaitsWithinIsRecordedWhole) {
    fs::path script = dir / "crash.script";
    std::ofstream(script) << "frames 2\nclick UI/MM/Play\nwithin 90 expect-field Police PlayerController isDirty == true\nwait 1\n";
    std::string err, rec = (dir / "crash.replay").string();
    ASSERT_EQ(run("--headless --seed 3 --script " + script.string() + " --data-dir " + (dir / "a").string() + " --record " + rec, &err),
              0)
        << err;
    swerve::Replay r;
    ASSERT_TRUE(swerve::load_replay(rec, r, &err)) << err;
    EXPECT_GT(r.frames, 120) << "the frames of the wait for the crash are in the file";
    EXPECT_EQ(run("--replay " + rec + " --data-dir " + (dir / "b").string(), &err), 0) << err;
    EXPECT_NE(err.find("state checks matched"), std::string::npos) << err;
}

// The SDKs' answers come from the file: with the stand-ins made to answer at other times (sign-in later,
// the revive video shorter), the run still plays back to its hashes, the video's revive included.
TEST_F(ReplayBinary, SdkAnswersComeFromTheReplayNotFromTheStandInsTiming) {
    std::string err;
    std::string rec = (dir / "revive.replay").string();
    ASSERT_EQ(run("--headless --autopilot --revive --seconds 70 --seed 37 --data-dir " + (dir / "a").string() +
                      " --record " + rec,
                  &err),
              0)
        << err;
    swerve::Replay r;
    ASSERT_TRUE(swerve::load_replay(rec, r, &err)) << err;
    int rewards = 0;
    for (auto& a : r.answers) rewards += a.answer.kind == services::SdkAnswerKind::Reward;
    ASSERT_EQ(rewards, 1) << "seed 37 crashes and is revived by the video within 70 s";
    auto retime = [&](const std::string& key, const std::string& from, const std::string& to) {
        size_t at = r.settings.find("\"" + key + "\": " + from);
        ASSERT_NE(at, std::string::npos) << key;
        r.settings.replace(at, key.size() + 4 + from.size(), "\"" + key + "\": " + to);
    };
    retime("signin_seconds", "1.5", "4");
    retime("rewarded_show_seconds", "30", "12");
    retime("load_seconds_min", "0.8", "0.1");
    ASSERT_TRUE(swerve::save_replay(rec, r, &err)) << err;
    EXPECT_EQ(run("--replay " + rec + " --data-dir " + (dir / "b").string(), &err), 0) << err;
    EXPECT_NE(err.find("4200 frames played, 70 state checks matched"), std::string::npos) << err;
}

TEST_F(ReplayBinary, RefusedReplayIsAUsageError) {
    std::string bad = (dir / "bad.replay").string();
    std::ofstream(bad) << "swerve-replay 1\nbuild x\n";
    std::string err;
    EXPECT_EQ(run("--replay " + bad + " --data-dir " + (dir / "d").string(), &err), 2);
    EXPECT_NE(err.find("cut short"), std::string::npos) << err;
    EXPECT_EQ(run("--replay " + bad + " --autopilot", &err), 2);
    EXPECT_NE(err.find("does not go with --autopilot"), std::string::npos) << err;
}

// Two fresh installs on the same day drive the same road (the same state hashes, second by second);
// another day is another road; the day's score lands on the day's board, not on the leaderboard.
TEST_F(ReplayBinary, DailyRoadIsTheSameForEveryoneThatDayOnly) {
    std::string err;
    auto hashes = [&](const std::string& day, const std::string& name) {
        std::string rec = (dir / (name + ".replay")).string();
        EXPECT_EQ(run("--headless --daily " + day + " --seconds 10 --data-dir " + (dir / name).string() + " --record " + rec, &err), 0)
            << err;
        swerve::Replay r;
        EXPECT_TRUE(swerve::load_replay(rec, r, &err)) << err;
        std::vector<uint64_t> out;
        for (auto& c : r.checks) out.push_back(c.total);
        return out;
    };
    auto a = hashes("2026-03-01", "a"), b = hashes("2026-03-01", "b"), c = hashes("2026-03-02", "c");
    ASSERT_EQ(a.size(), 10u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.back(), c.back());

    std::string dump = (dir / "dump.json").string();
    ASSERT_EQ(run("--headless --daily 2026-03-01 --runs 1 --data-dir " + (dir / "d").string() + " --dump-state " + dump, &err), 0)
        << err;
    auto games = nlohmann::json::parse(std::ifstream(dump))["sdk"]["games"];
    ASSERT_EQ(games["daily"].size(), 1u) << games["daily"];
    EXPECT_EQ(games["daily"][0]["day"], "2026-03-01");
    EXPECT_EQ(games["daily"][0]["entries"], 1);
    EXPECT_TRUE(games["leaderboards"].empty()) << games["leaderboards"];

    EXPECT_EQ(run("--headless --daily 2026-02-30", &err), 2);
    EXPECT_NE(err.find("--daily: expected a date"), std::string::npos) << err;
}

} // namespace
