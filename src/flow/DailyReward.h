// The daily reward: the first start of each UTC day pays coins that grow with a streak of days in a
// row. A missed day shrinks the streak instead of ending it (each missed day takes `missedDayCost`
// off, and today still counts), so a player who comes back after a break keeps part of it. The reward
// is shown once, in the menu, on a card that closes itself. A fresh install's first day is the first
// run's (the lesson): its streak starts at 0, and the next day's first start pays day 1.
#pragma once

#include "engine/object.h"
#include "engine/scene.h"
#include "engine/ui_text.h"

#include <cstdint>
#include <string>
#include <vector>

class DailyReward : public eng::Component {
public:
    static DailyReward* inst;

    // Saved keys: the last day a start was counted (YYYY-MM-DD) and the streak reached that day.
    static constexpr const char* GV_REWARDDAY = "RewardDay";
    static constexpr const char* GV_REWARDSTREAK = "RewardStreak";

    // Coins by day of the streak (day 1 first); days past the end pay the last. Default 50, 75, 100,
    // 150, 200, 250, 300; each 0 to a few thousand.
    std::vector<int32_t> rewards{50, 75, 100, 150, 200, 250, 300};
    // Days of streak each missed day takes off. Default 2; 0 (a gap costs nothing) to 30 (a gap ends it).
    int32_t missedDayCost = 2;
    // Seconds the card stays up unless closed first. Default 6; 2 to 30.
    float showSeconds = 6;

    eng::Ref<eng::Object> card;     // the reward's card, shown in the menu when a reward was paid
    eng::Ref<eng::UIText> cardText; // its words

    // State.
    int32_t streak = 0; // the streak as of today
    int32_t paid = 0;   // coins this start paid (0: none today, or not the first start of the day)
    float shownFor = 0; // seconds the card has been up

    // The streak a start on `today` reaches after one on `lastDay` (YYYY-MM-DD; "" for none) at `last`:
    // the same day keeps it, the next adds one, a gap of g days costs (g - 1) * missedDayCost first.
    // -1 when today lies before lastDay (a clock set back): nothing is paid then.
    static int32_t Next_Streak(const std::string& lastDay, int32_t last, const std::string& today, int32_t missedDayCost);
    // Whole days from `from` to `to` (both YYYY-MM-DD); 0 when either is not a day.
    static int32_t Days_Between(const std::string& from, const std::string& to);
    int32_t Reward_For(int32_t day) const;

    void awake() override;
    void start() override;
    void update() override;
    void Close(); // the card's button
};
