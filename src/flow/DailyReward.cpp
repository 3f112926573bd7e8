/*
 * Pays coins at the first start of a day and shows them on a card. start compares the saved day
 * with DailyRoad::today, gets the streak from Next_Streak, and commits coins, day and streak
 * before it opens the card; update then closes the card on a timeout, a covered menu or a run.
 * DailyRoad::today must be set before start runs, since without a valid day nothing is counted or
 * paid.
 */
#include "flow/DailyReward.h"

#include "engine/log.h"
#include "engine/number_format.h"
#include "flow/DailyRoad.h"
#include "flow/GameManager.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include <algorithm>
#include <chrono>

DailyReward* DailyReward::inst = nullptr;

namespace {

using GV = Util_GlobalValues;

// The text must have passed Is_Day: the fixed offsets rely on its shape, and std::stoi throws when
// it finds no digits.
std::chrono::sys_days as_days(const std::string& day) {
    int y = std::stoi(day.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(day.substr(5, 2))), d = static_cast<unsigned>(std::stoi(day.substr(8, 2)));
    return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

} // namespace

// Counts calendar days, so month ends and leap years come out right: 2024-02-28 to 2024-03-01 is
// 2. The result is negative when the second day is the earlier one.
int32_t DailyReward::Days_Between(const std::string& from, const std::string& to) {
    if (!DailyRoad::Is_Day(from) || !DailyRoad::Is_Day(to)) return 0;
    return static_cast<int32_t>((as_days(to) - as_days(from)).count());
}

int32_t DailyReward::Next_Streak(const std::string& lastDay, int32_t last, const std::string& today, int32_t cost) {
    if (!DailyRoad::Is_Day(lastDay)) return 1;
    int32_t gap = Days_Between(lastDay, today);
    if (gap < 0) return -1;
    last = std::max<int32_t>(0, last);
    if (gap == 0) return last;
    // With a streak of 5, a cost of 2 and a gap of 3 days, 5 - 2 * 2 leaves 1, and today makes it
    // 2. The product is taken in 64 bits so it cannot overflow, and a larger loss stops at 0, so
    // today still counts as 1.
    int64_t left = static_cast<int64_t>(last) - static_cast<int64_t>(gap - 1) * std::max<int32_t>(0, cost);
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(0, left) + 1, 100000));
}

// With seven rewards, day 9 pays the seventh.
int32_t DailyReward::Reward_For(int32_t day) const {
    if (rewards.empty() || day < 1) return 0;
    return std::max<int32_t>(0, rewards[static_cast<size_t>(std::min<int32_t>(day, static_cast<int32_t>(rewards.size())) - 1)]);
}

void DailyReward::awake() {
    inst = this;
    GV::Add_Value(GV_REWARDDAY, GV::NewText(""), Util_GlobalValues::ValueType::String, true);
    GV::Add_Value(GV_REWARDSTREAK, GV::Int(0), Util_GlobalValues::ValueType::Int, true);
}

void DailyReward::start() {
    if (card) card->set_active(false);
    const std::string& today = DailyRoad::today;
    if (!DailyRoad::Is_Day(today)) return;
    std::string last = values::read_text(GV_REWARDDAY);
    int32_t was = values::read_int(GV_REWARDSTREAK);
    if (!DailyRoad::Is_Day(last)) {
        // A fresh install: today is the lesson's, and the streak starts tomorrow.
        streak = 0;
        GV::Set_Value(GV_REWARDDAY, GV::NewText(today), true);
        GV::Set_Value(GV_REWARDSTREAK, GV::Int(0), true);
        GV::Save_Finish();
        return;
    }
    int32_t next = Next_Streak(last, was, today, missedDayCost);
    if (next < 0) {
        eng::Log::warning("Daily reward: today (" + today + ") is before the last counted day " + last + "; nothing paid", object());
        // The saved day is left alone, so paying resumes once today is later than it.
        streak = std::max<int32_t>(0, was);
        return;
    }
    // Set before the same-day return, so later starts that day also know the streak, while paid
    // stays 0.
    streak = next;
    if (last == today) return; // counted already today
    paid = Reward_For(streak);
    // The coins, the day and the streak are written and committed together: a kill cannot pay twice.
    GV::Set_Value(GameManager::GV_COIN, GV::Int(values::read_int(GameManager::GV_COIN) + paid), true);
    GV::Set_Value(GV_REWARDDAY, GV::NewText(today), true);
    GV::Set_Value(GV_REWARDSTREAK, GV::Int(streak), true);
    GV::Save_Finish();
    // The line about tomorrow is left out from the last reward on, where each further day pays the
    // same.
    if (cardText)
        cardText->set_text("DAILY REWARD\nDay " + std::to_string(streak) + " in a row\n+" + eng::format_number(paid, "N0") +
                           " coins" + (streak < static_cast<int32_t>(rewards.size())
                                           ? "\nTomorrow: +" + eng::format_number(Reward_For(streak + 1), "N0")
                                           : std::string()));
    shownFor = 0;
    // A reward of 0 still counts the day, but shows no card and so sends no event.
    if (card) card->set_active(paid > 0);
}

void DailyReward::update() {
    eng::Object* c = card.get();
    if (!c || !c->active_self()) return;
    // Only in the menu; a run started from under it takes it away for good.
    shownFor += eng::time().unscaled_delta;
    bool covered = DailyRoad::inst && DailyRoad::inst->Menu_Covered();
    if (values::read_text(GameManager::GV_GAMESTATE) != "MM" || covered || shownFor >= showSeconds) Close();
}

// The button and update both come here; the active check lets one showing send one event.
void DailyReward::Close() {
    eng::Object* c = card.get();
    if (!c || !c->active_self()) return;
    c->set_active(false);
    // Reported as the card goes, not at the first frame: the analytics service is not ready that early.
    if (GameManager* gm = GameManager::inst) gm->SendEvent_DailyReward(streak, paid);
}

// Scene data (defaults in brackets): rewards [50, 75, 100, 150, 200, 250, 300], missedDayCost [2],
// showSeconds [6], card (the reward's card), cardText (UIText). Operation: Close.
ENG_REGISTER_COMPONENT(DailyReward,
    t.field("rewards", &DailyReward::rewards);
    t.field("missedDayCost", &DailyReward::missedDayCost);
    t.field("showSeconds", &DailyReward::showSeconds);
    t.field("card", &DailyReward::card);
    t.field("cardText", &DailyReward::cardText);
    t.field("streak", &DailyReward::streak);
    t.field("paid", &DailyReward::paid);
    t.field("shownFor", &DailyReward::shownFor);
    t.op("Close", &DailyReward::Close);
);
