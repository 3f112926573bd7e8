// The daily reward: the streak's rule by cases (a day in a row adds one, a missed day shrinks it, a
// clock set back pays nothing), the coins by day of the streak at the table's end and one past it,
// and the real game started on several days on one data folder: what the committed store holds, the
// card shown once, and the event beside the catalogue.
#include "engine/prefs.h"
#include "flow/DailyReward.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace {

TEST(DailyRewardRule, TheStreakGrowsDayByDayAndAMissedDayShrinksIt) {
    struct Case {
        const char* name;
        const char* last;
        int32_t streak;
        const char* today;
        int32_t cost;
        int32_t want;
    } cases[] = {
        {"the same day keeps it", "2027-01-02", 3, "2027-01-02", 2, 3},
        {"the next day adds one", "2027-01-02", 3, "2027-01-03", 2, 4},
        {"over the new year", "2026-12-31", 6, "2027-01-01", 2, 7},
        {"over a leap day", "2028-02-28", 1, "2028-02-29", 2, 2},
        {"over the end of February", "2027-02-28", 1, "2027-03-01", 2, 2},
        {"one day missed costs two", "2027-01-01", 5, "2027-01-03", 2, 4},
        {"two days missed cost four", "2027-01-01", 5, "2027-01-04", 2, 2},
        {"a long break leaves today", "2027-01-01", 5, "2027-03-01", 2, 1},
        {"a gap that costs nothing", "2027-01-01", 5, "2027-01-05", 0, 6},
        {"no day counted before", "", 0, "2027-01-02", 2, 1},
        {"a clock set back", "2027-01-03", 2, "2027-01-02", 2, -1},
    };
    for (auto& c : cases) EXPECT_EQ(DailyReward::Next_Streak(c.last, c.streak, c.today, c.cost), c.want) << c.name;
}

TEST(DailyRewardRule, CoinsGrowWithTheStreakUpToTheTablesLastDay) {
    DailyReward r; // the tuning's defaults: 50, 75, 100, 150, 200, 250, 300
    struct Case {
        int32_t day;
        int32_t coins;
    } cases[] = {{0, 0}, {1, 50}, {2, 75}, {6, 250}, {7, 300}, {8, 300}, {1000, 300}};
    for (auto& c : cases) EXPECT_EQ(r.Reward_For(c.day), c.coins) << "day " << c.day;
    r.rewards.clear();
    EXPECT_EQ(r.Reward_For(1), 0) << "a table with no days pays nothing";
}

// The real binary, started on the given days one after another on one data folder.
class DailyRewardStarts : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("SWERVE_BIN");
        if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
        bin_ = bin;
        dir_ = std::filesystem::temp_directory_path() / ("swerve-reward-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // One start on `day`: its dump after a second in the menu and its log.
    nlohmann::json start(const std::string& day, std::string* log = nullptr, const char* seconds = "1") {
        std::string dump = (dir_ / "dump.json").string(), logf = (dir_ / "log.txt").string();
        std::string cmd = bin_ + " --headless --quiet --data-dir " + (dir_ / "data").string() + " --today " + day +
                          " --seconds " + seconds + " --dump-state " + dump + " --log-file " + logf;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(dump), lin(logf);
        std::stringstream ls;
        ls << lin.rdbuf();
        if (log) *log = ls.str();
        return nlohmann::json::parse(in, nullptr, false);
    }
    int committed_coins() {
        eng::PrefStore store;
        EXPECT_TRUE(store.open((dir_ / "data").string()));
        return store.get_int("Coin", -1);
    }
    static bool card_shown(const nlohmann::json& d) {
        for (auto& o : d["objects"])
            if (o["path"] == "DailyUI/RewardCard") return o["active"].get<bool>();
        return false;
    }
    std::string bin_;
    std::filesystem::path dir_;
};

TEST_F(DailyRewardStarts, EachDaysFirstStartPaysOnceAndShowsItOnce) {
    struct Step {
        const char* day;
        int32_t streak;
        int32_t paid;
        int coins; // committed after the start
    } steps[] = {
        {"2027-01-01", 0, 0, 500},   // the first start ever: the lesson's day, no card
        {"2027-01-02", 1, 50, 550},  // day 1 of the streak
        {"2027-01-02", 1, 0, 550},   // the same day again: nothing more, no card
        {"2027-01-03", 2, 75, 625},  // day 2
        {"2027-01-05", 1, 50, 675},  // one day missed: 2 - 2, and today counts
        {"2027-01-04", 1, 0, 675},   // the clock set back: nothing
    };
    for (auto& s : steps) {
        std::string log;
        nlohmann::json d = start(s.day, &log);
        ASSERT_TRUE(d.is_object()) << s.day;
        EXPECT_EQ(d["daily"]["streak"], s.streak) << s.day;
        EXPECT_EQ(d["daily"]["rewardPaid"], s.paid) << s.day;
        EXPECT_EQ(committed_coins(), s.coins) << s.day;
        EXPECT_EQ(card_shown(d), s.paid > 0) << s.day;
    }
}

TEST_F(DailyRewardStarts, TheCardClosesItselfAndReportsTheReward) {
    start("2027-01-01");
    nlohmann::json d = start("2027-01-02", nullptr, "8");
    EXPECT_FALSE(card_shown(d)) << "gone after its six seconds";
    std::ifstream sink(dir_ / "data" / "analytics.jsonl");
    std::string line, last;
    while (std::getline(sink, line))
        if (line.find("MM_DailyReward") != std::string::npos) last = line;
    ASSERT_FALSE(last.empty()) << "the event reached the analytics sink";
    nlohmann::json e = nlohmann::json::parse(last);
    EXPECT_NE(e.dump().find("\"Streak\""), std::string::npos) << last;
    EXPECT_NE(e.dump().find("50"), std::string::npos) << last;
}

} // namespace
