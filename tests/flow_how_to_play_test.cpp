// The first run's lesson on the real binary: its hints by control scheme and by what the player does
// (a key, a drag, the on-screen buttons, nothing at all, a pause on the way), the traffic held back
// while a hint is up and let go after, the committed key that keeps it from coming back, "How to play"
// that brings it back, and a headless first start without --tutorial that stays an ordinary run.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HowToPlayRuns : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("SWERVE_BIN");
        if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
        bin_ = bin;
        dir_ = fs::temp_directory_path() / ("swerve-how-to-play-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Runs `script` on the test's data folder; the exit code, and the log's last lines in *log.
    int play(const std::string& script, const std::string& flags, std::string* log) {
        fs::path file = dir_ / "case.script", logf = dir_ / "log.txt";
        std::ofstream(file) << script;
        std::string cmd = bin_ + " --headless --quiet --seed 3 --data-dir " + (dir_ / "data").string() + " " + flags +
                          " --script " + file.string() + " --log-file " + logf.string();
        int rc = std::system(cmd.c_str());
        std::ifstream in(logf);
        std::stringstream ss;
        ss << in.rdbuf();
        *log = ss.str();
        return rc;
    }
    void fresh() {
        fs::remove_all(dir_ / "data");
    }
    std::string bin_;
    fs::path dir_;
};

const char* kToButtons = "click UI/MM/Settings\nclick UI/Settings/Buttons\nclick UI/Settings/Close\nframes 2\n";

// What the player does at each hint, by scheme; each case is a test of its own (a headless run each,
// slow under the sanitizers), so that they run side by side.
struct HintCase {
    const char* name;
    bool buttons;      // the on-screen buttons scheme (else swipe)
    std::string lane;  // what the player does at the lane hint
    std::string boost; // ... and at the boost hint
    const char* words; // the boost hint's words
    int changed_lane;  // the lesson's event: the player changed lanes (1) or the hint ran out (0)
    int boosted;
};

std::vector<HintCase> hint_cases() {
    const std::string key_right = "key down Right\nframes 2\nkey up Right\n";
    const std::string drag_right =
        "touch down 0 400 1000\nframes 1\ntouch move 0 480 1005\nframes 1\ntouch move 0 560 1010\nframes 2\ntouch up 0 560 1010\n";
    const std::string hold_up = "key down Up\nwait 1\nkey up Up\n";
    return {
        {"swipe scheme, a key", false, key_right, hold_up, "Touch and hold, or Up, to boost", 1, 1},
        {"swipe scheme, a drag", false, drag_right, hold_up, "Touch and hold, or Up, to boost", 1, 1},
        {"swipe scheme, a finger held", false, drag_right, "touch down 0 540 1200\nwait 1\ntouch up 0 540 1200\n",
         "Touch and hold, or Up, to boost", 1, 1},
        {"buttons scheme, the buttons", true, "press down UI/IG/TouchButtons/Right\nframes 2\npress up UI/IG/TouchButtons/Right\n",
         "press down UI/IG/TouchButtons/Boost\nwait 1\npress up UI/IG/TouchButtons/Boost\n", "Hold BOOST to go faster", 1, 1},
        // Each hint waits 10 s at most (the scene's hintPatience): 6 s have gone before the lane step.
        {"nobody acts: each hint runs out of patience", false, "wait 4.1\n", "wait 10.1\n", "Touch and hold, or Up, to boost", 0, 0},
        // A pause and resume switches the spawners back on; the lesson keeps them off.
        {"a pause on the way", false, "click UI/IG/Pause\nframes 5\nclick UI/Pause/Resume\nframes 5\n" + key_right, hold_up,
         "Touch and hold, or Up, to boost", 1, 1},
    };
}

class HowToPlayHints : public HowToPlayRuns, public ::testing::WithParamInterface<size_t> {};

TEST_P(HowToPlayHints, FollowTheSchemeHoldTheTrafficAndGoWhenTheirStepIsDone) {
    const HintCase c = hint_cases()[GetParam()];
    SCOPED_TRACE(c.name);
    fresh();
    std::string lane_hint = c.buttons ? "LessonUI/Buttons" : "LessonUI/Swipe";
    std::string other_hint = c.buttons ? "LessonUI/Swipe" : "LessonUI/Buttons";
    std::string s = "frames 2\n";
    if (c.buttons) s += kToButtons;
    s += "click UI/MM/Play\nwait 1\n";
    s += "expect-active " + lane_hint + " true\nexpect-active " + other_hint + " false\nexpect-active LessonUI/Boost false\n";
    // Past the ordinary run's four empty seconds: still no traffic while the hint is up.
    s += "wait 5\nexpect-dump /counts/traffic == 0\nexpect-active " + lane_hint + " true\n";
    s += c.lane + "frames 2\n";
    s += "expect-active " + lane_hint + " false\nexpect-active LessonUI/Boost true\n";
    s += "expect-field LessonUI/Boost/Words UIText text == \"" + std::string(c.words) + "\"\n";
    s += "expect-dump /counts/traffic == 0\nexpect-pref Lesson == 0\n";
    s += c.boost + "frames 2\n";
    s += "expect-active LessonUI/Boost false\nexpect-active " + lane_hint + " false\n";
    s += "expect-pref Lesson == 1\n";
    s += "expect-event IG_Tutorial Lane == " + std::to_string(c.changed_lane) + "\n";
    s += "expect-event IG_Tutorial Boost == " + std::to_string(c.boosted) + "\n";
    s += "within 6 expect-dump /counts/traffic > 0\n";
    std::string log;
    EXPECT_EQ(play(s, "--tutorial", &log), 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HowToPlayHints, ::testing::Range<size_t>(0, hint_cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n;
                             for (char ch : std::string(hint_cases()[i.param].name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
                             return n;
                         });

TEST_F(HowToPlayRuns, IsGivenOnceAndHowToPlayBringsItBack) {
    const struct Step {
        const char* name;
        const char* flags;
        std::string script;
    } steps[] = {
        // A first start without --tutorial: an ordinary first run, nothing saved about the lesson.
        {"headless, no --tutorial", "",
         "frames 2\nclick UI/MM/Play\nwait 1\nexpect-active LessonUI/Swipe false\nwithin 6 expect-dump /counts/traffic > 0\n"
         "expect-pref Lesson == 0\n"},
        // The lesson is left half way (to the menu from the pause screen): it counts as given.
        {"--tutorial, left half way", "--tutorial",
         "frames 2\nclick UI/MM/Play\nwait 1\nexpect-active LessonUI/Swipe true\nclick UI/IG/Pause\nframes 5\n"
         "click UI/Pause/Menu\nframes 5\nexpect-active LessonUI/Swipe false\nexpect-pref Lesson == 1\n"
         "click UI/MM/Play\nwait 1\nexpect-active LessonUI/Swipe false\nwithin 6 expect-dump /counts/traffic > 0\n"},
        {"the next start", "--tutorial",
         "frames 2\nclick UI/MM/Play\nwait 1\nexpect-active LessonUI/Swipe false\nwithin 6 expect-dump /counts/traffic > 0\n"},
        // Settings, "How to play": committed at once, and the next run is the lesson (headless too).
        {"How to play", "",
         "frames 2\nclick UI/MM/Settings\nclick UI/Settings/HowToPlay\nframes 2\nexpect-active UI/Settings false\n"
         "expect-pref Lesson == 0\nclick UI/MM/Play\nwait 1\nexpect-active LessonUI/Swipe true\nwait 5\n"
         "expect-dump /counts/traffic == 0\n"},
        // Left before it was finished by a kill: the committed 0 gives it again at the next start.
        {"after How to play, a new start", "--tutorial",
         "frames 2\nclick UI/MM/Play\nwait 1\nexpect-active LessonUI/Swipe true\n"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        std::string log;
        EXPECT_EQ(play(st.script, st.flags, &log), 0) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
}

// A recorded lesson keeps its choice: played back headless without the option, it plays as it was.
TEST_F(HowToPlayRuns, ARecordedLessonPlaysBackAsALesson) {
    fs::path rec = dir_ / "lesson.replay";
    std::string log;
    ASSERT_EQ(play("frames 2\nclick UI/MM/Play\nwait 3\nkey down Left\nframes 2\nkey up Left\nwait 2\n",
                   "--tutorial --record " + rec.string(), &log),
              0)
        << log;
    std::ifstream in(rec);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("\ntutorial 1\n"), std::string::npos);
    std::string cmd = bin_ + " --quiet --replay " + rec.string() + " --data-dir " + (dir_ / "replay").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

} // namespace
