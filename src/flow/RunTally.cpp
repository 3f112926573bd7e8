/*
 * Gathers the figures of the current run once a frame and, after the crash, counts them up on a
 * panel. The run-start, crash and show-over events drive it: the first clears the books, the
 * second closes them and opens the tally, the third hides it. While a run is on, update refreshes
 * the books before Missions and Achievements check them, since both are measured by these fields.
 * A tallyAge of 0 or more is what keeps the tally running.
 */
#include "flow/RunTally.h"

#include "driving/PlayerController.h"
#include "engine/number_format.h"
#include "flow/Achievements.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "flow/Missions.h"
#include "flow/NearMiss.h"
#include "values/value_reads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

RunTally* RunTally::inst = nullptr;

void RunTally::awake() {
    inst = this;
    scratch_.reserve(160);
    // The handlers hold a Ref and test it on each call, because on_destroy does not take them off
    // the static events.
    eng::Ref<RunTally> self(this);
    GamePlayManager::onRunStart += [self] {
        if (RunTally* t = self.get()) t->Run_Start();
    };
    GamePlayManager::onCrash += [self] {
        if (RunTally* t = self.get()) t->Run_End();
    };
    GamePlayManager::onShowOver += [self] {
        if (RunTally* t = self.get()) t->Hide();
    };
    Hide();
}

void RunTally::on_destroy() {
    if (inst == this) inst = nullptr;
}

void RunTally::Run_Start() {
    distance = 0;
    coins = 0;
    nearMisses = 0;
    boostUsed = false;
    distanceBeforeBoost = 0;
    laneBurst = 0;
    themesSeen = 0;
    rewards = 0;
    ended = false;
    newBest = false;
    laneCount_ = laneHead_ = 0;
    // The first frame's target lane is then noted without counting as a change. Old entries in
    // laneTimes_ can stay, as laneCount_ limits what is read.
    targetKnown_ = false;
    clock_ = 0;
    Hide();
    if (Missions* m = Missions::inst) m->Run_Start();
}

void RunTally::Run_End() {
    // One last reading, because update stops keeping the books once ended is set. That flag in
    // turn has to be up before the missions close, or their Runs goal would miss this run.
    keep_books();
    ended = true;
    // The missions first: a goal reached pays coins that the achievements do not count.
    if (Missions* m = Missions::inst) m->Run_End();
    if (Achievements* a = Achievements::inst) a->Run_End();
    newBest = distance > values::read_float(GameManager::GV_BESTSCORE);
    tallyAge = 0;
    if (panel) panel->set_active(true);
    show_tally();
}

void RunTally::Hide() {
    tallyAge = -1;
    if (panel) panel->set_active(false);
}

void RunTally::update() {
    if (GamePlayManager::isPlaying && !ended) {
        keep_books();
        if (Missions* m = Missions::inst) m->Check();
        if (Achievements* a = Achievements::inst) a->Check();
    }
    if (tallyAge < 0) return;
    tallyAge += eng::time().delta_time;
    show_tally();
}

void RunTally::keep_books() {
    GamePlayManager* gpm = GamePlayManager::inst;
    distance = values::read_float(GameManager::GV_SCORE);
    // Mission rewards land in the same balance: 150 now, 100 at the start and 20 in rewards leave
    // 30 coins gained.
    if (gpm) coins = std::max<int32_t>(0, values::read_int(GameManager::GV_COIN) - gpm->startingCoins - rewards);
    if (NearMiss* n = NearMiss::inst) nearMisses = n->runCount;
    PlayerController* pc = gpm ? gpm->playerController.get() : nullptr;
    clock_ += eng::time().delta_time;
    if (!pc) return;
    if (pc->bst > 0) boostUsed = true;
    // Once a boost is seen this stops following the score, so it keeps the value of the last frame
    // before the boost.
    if (!boostUsed) distanceBeforeBoost = distance;
    if (targetKnown_ && pc->targetLane != lastTarget_) {
        // A ring of the last 32 changes: laneHead_ is the next place to write, and when full the
        // oldest is overwritten. It fills from index 0, so the first laneCount_ entries are valid
        // in either state. No burst can count above 32, which a LaneBurst goal must respect.
        laneTimes_[static_cast<size_t>(laneHead_)] = clock_;
        laneHead_ = (laneHead_ + 1) % static_cast<int>(laneTimes_.size());
        laneCount_ = std::min(laneCount_ + 1, static_cast<int>(laneTimes_.size()));
    }
    lastTarget_ = pc->targetLane;
    targetKnown_ = true;
    int recent = 0;
    for (int i = 0; i < laneCount_; ++i)
        if (clock_ - laneTimes_[static_cast<size_t>(i)] <= burstSeconds) ++recent;
    // Keeps the peak, as recent falls again when changes age. With changes at 1, 3, 9 and 12 s and
    // the clock at 12, the first is 11 s old and recent is 3.
    laneBurst = std::max(laneBurst, recent);
    float y = pc->object()->position().y;
    // The limit of 31 keeps the shift below the sign bit of the 32-bit mask.
    for (size_t i = 0; i < gpm->themes.size() && i < 31; ++i) {
        const eng::Object* th = gpm->themes[i].get();
        if (!th || !th->active_in_hierarchy()) continue;
        float start = th->position().y;
        if (y >= start && y < start + themeLength) themesSeen |= 1 << i;
    }
}

void RunTally::show_tally() {
    float share = countSeconds > 0 ? std::clamp(tallyAge / countSeconds, 0.0f, 1.0f) : 1.0f;
    // Eased, so the figures slow down as they reach their ends.
    float eased = 1 - (1 - share) * (1 - share);
    char num[32], line[160];
    // The texts go through one kept buffer: a frame of the tally allocates nothing.
    auto put = [this](eng::UIText* t, const char* text) {
        scratch_.assign(text);
        if (t->text != scratch_) t->set_text(scratch_);
    };
    if (eng::UIText* t = distanceText.get()) {
        // Whole units are taken before easing: 1234.9 becomes 1234, shows 926 at half time, where
        // eased is 0.75, and ends on 1,234.
        eng::format_grouped(num, sizeof num, std::lround(std::floor(distance) * eased));
        std::snprintf(line, sizeof line, "Distance  %s", num);
        put(t, line);
    }
    if (eng::UIText* t = coinsText.get()) {
        eng::format_grouped(num, sizeof num, std::lround(static_cast<float>(coins) * eased));
        std::snprintf(line, sizeof line, "Coins  +%s", num);
        put(t, line);
    }
    if (eng::UIText* t = nearMissText.get()) {
        std::snprintf(line, sizeof line, "Near misses  %d", static_cast<int>(std::lround(static_cast<float>(nearMisses) * eased)));
        put(t, line);
    }
    Missions* m = Missions::inst;
    for (size_t i = 0; i < missionTexts.size(); ++i)
        if (eng::UIText* t = missionTexts[i].get()) {
            line[0] = 0;
            // Line leaves the text empty for a row beyond the mission slots.
            if (m) m->Line(static_cast<int>(i), line, sizeof line);
            put(t, line);
        }
    if (eng::UIText* b = bestText.get()) {
        bool show = newBest && share >= 1;
        b->object()->set_active(show);
        if (show) {
            // The flourish: the words swell in as the count ends, then beat gently, shifting between gold
            // and white.
            float t = tallyAge - countSeconds;
            // The size grows from 0.6 to 1.05 in a quarter second, and the beat takes over at
            // about 1.05, so there is no visible jump. At 88 points that is 53 to 92.
            float swell = t < 0.25f ? 0.6f + 1.8f * t : 1.0f + 0.06f * std::sin(t * 9.0f);
            b->font_size = static_cast<int>(std::lround(88 * swell));
            float glow = 0.5f + 0.5f * std::sin(t * 6.0f);
            b->set_color({1, 0.8f + 0.2f * glow, 0.25f + 0.75f * glow, 1});
        }
    }
}

// Scene data (defaults in brackets): countSeconds [1.2], burstSeconds [10], themeLength [864], panel,
// distanceText, coinsText, nearMissText, missionTexts (one per mission slot), bestText.
ENG_REGISTER_COMPONENT(RunTally,
    t.field("countSeconds", &RunTally::countSeconds);
    t.field("burstSeconds", &RunTally::burstSeconds);
    t.field("themeLength", &RunTally::themeLength);
    t.field("panel", &RunTally::panel);
    t.field("distanceText", &RunTally::distanceText);
    t.field("coinsText", &RunTally::coinsText);
    t.field("nearMissText", &RunTally::nearMissText);
    t.field("missionTexts", &RunTally::missionTexts);
    t.field("bestText", &RunTally::bestText);
    t.field("distance", &RunTally::distance);
    t.field("coins", &RunTally::coins);
    t.field("nearMisses", &RunTally::nearMisses);
    t.field("boostUsed", &RunTally::boostUsed);
    t.field("distanceBeforeBoost", &RunTally::distanceBeforeBoost);
    t.field("laneBurst", &RunTally::laneBurst);
    t.field("themesSeen", &RunTally::themesSeen);
    t.field("rewards", &RunTally::rewards);
    t.field("ended", &RunTally::ended);
    t.field("newBest", &RunTally::newBest);
    t.field("tallyAge", &RunTally::tallyAge);
);
