// The log's memory: a ring of the newest lines, and counts of each text over every line written.
#include "engine/log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The log is static state shared by the whole process, so it is emptied on both sides of each
// test.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Log::set_console(false);
        eng::Log::clear();
    }
    void TearDown() override { eng::Log::clear(); }
};

TEST_F(LogTest, KeepsTheNewestLinesInOrderAndCountsEveryOne) {
    // Two lines a round make 6000, and 5000 are kept. The oldest 1000, rounds 0 to 499, drop out,
    // so the list starts at round 500's pair.
    for (int i = 0; i < 3000; ++i) {
        eng::Log::info("swipe");
        eng::Log::warning("line " + std::to_string(i));
    }
    auto lines = eng::Log::lines();
    ASSERT_EQ(lines.size(), 5000u);
    EXPECT_EQ(lines.front().text, "swipe");
    EXPECT_EQ(lines[1].text, "line 500");
    EXPECT_EQ(lines.back().text, "line 2999");
    EXPECT_EQ(lines.back().level, eng::LogLevel::Warning);
    EXPECT_EQ(eng::Log::count("swipe"), 3000u) << "counted beyond the kept lines";
    EXPECT_EQ(eng::Log::count("line 3"), 1u);
    EXPECT_EQ(eng::Log::count("never written"), 0u);
    eng::Log::clear();
    EXPECT_TRUE(eng::Log::lines().empty());
    EXPECT_EQ(eng::Log::count("swipe"), 0u);
}

} // namespace
