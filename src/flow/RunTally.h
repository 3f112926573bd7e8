// The books of the run in progress (distance, coins, near misses, boost, lane changes, road themes seen)
// that missions and achievements are measured by, and the tally shown in the four seconds between the
// crash and the game-over screen: this run's distance, coins and near misses counting up, the missions'
// progress, and "New best!" with a flourish when the best score is beaten.
#pragma once

#include "engine/object.h"
#include "engine/ui_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class RunTally : public eng::Component {
public:
    // Tuning.
    // Seconds the figures take to count up. Default 1.2; 0 to 3.
    float countSeconds = 1.2f;
    // Seconds a lane-change burst is counted over. Default 10.
    float burstSeconds = 10;
    // World units of a road theme counted as seen once the car is on it. Default 864.
    float themeLength = 864;
    // The tally panel and its lines; the missions' lines come from the missions.
    eng::Ref<eng::Object> panel;
    eng::Ref<eng::UIText> distanceText;
    eng::Ref<eng::UIText> coinsText;
    eng::Ref<eng::UIText> nearMissText;
    std::vector<eng::Ref<eng::UIText>> missionTexts;
    eng::Ref<eng::UIText> bestText;

    // This run's books, from its start (a revive starts a new one, as the score does).
    float distance = 0;         // the score
    int32_t coins = 0;          // coins gained in the run: pickups and near misses, not mission rewards
    int32_t nearMisses = 0;
    bool boostUsed = false;
    float distanceBeforeBoost = 0; // the score when the boost was first used (the score while unused)
    int32_t laneBurst = 0;      // the most lane changes within burstSeconds
    int32_t themesSeen = 0;     // one bit per road theme the car has been on (this run)
    int32_t rewards = 0;        // coins missions paid in this run (kept out of `coins`)
    bool ended = false;         // the car crashed
    bool newBest = false;       // the run's score beat the best score
    float tallyAge = -1;        // seconds since the crash while the tally shows; negative otherwise

    static RunTally* inst;

    void awake() override;
    void on_destroy() override;
    void update() override;

    void Run_Start();
    void Run_End();
    void Hide();

private:
    void keep_books();
    void show_tally();
    std::array<float, 32> laneTimes_{};
    int laneCount_ = 0, laneHead_ = 0;
    int lastTarget_ = 0;
    bool targetKnown_ = false;
    float clock_ = 0; // scaled seconds since the run started
    std::string scratch_;
};
