// Missions: three goals at a time (drive so far in a run, collect coins, near misses, quick lane changes,
// distance without boosting, totals over many runs, ...). Progress is kept across runs; a goal reached
// pays its coins and a new one is drawn in its place, from a seeded sequence, so the same saved data
// always draws the same next goal. Shown in the menu, in the tally and on the game-over screen. Saved
// under keys of their own ("Missions", "MissionDraws", "MissionsDone").
#pragma once

#include "engine/object.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Missions : public eng::Component {
public:
    static constexpr int kSlots = 3;
    // The kinds of goal, in the order of the catalogue.
    enum Goal : int32_t { DriveRun, CoinsRun, NearRun, LaneBurst, NoBoost, DriveTotal, CoinsTotal, NearTotal, Runs, GoalCount };
    static constexpr int kLevels = 3;
    struct Kind {
        Goal goal;
        const char* text;  // with %s where the goal's number goes
        bool total;        // progress adds up over runs; otherwise the best single run counts
        int32_t goals[kLevels];
        int32_t rewards[kLevels]; // coins
    };
    static const Kind kKinds[GoalCount];

    // Tuning.
    // The sequence the goals are drawn from. Default 24.
    int32_t seed = 24;
    // Goals drawn before the next ones ask for more (three levels). Default 5; 1 to 50.
    int32_t drawsPerLevel = 5;
    // Canvas pixels of a full progress bar. Default 300.
    float barWidth = 300;
    // One row per slot in the menu and on the game-over screen: the goal, its count, its bar.
    std::vector<eng::Ref<eng::UIText>> menuTitles, menuCounts, overTitles, overCounts;
    std::vector<eng::Ref<eng::UIRect>> menuBars, overBars;

    // State, per slot: the kind (index of kKinds), its level, the progress kept from earlier runs (the sum
    // so far, or the best run) and what this run had counted when the goal was drawn.
    std::vector<int32_t> kind, level, progress, base;
    int32_t draws = 0; // goals drawn so far: the next one's place in the sequence
    int32_t done = 0;  // goals reached so far

    // Goals reached since the process started (the simulator's books).
    static inline int64_t sessionDone = 0;
    static inline int64_t sessionCoins = 0; // and the coins they paid
    static Missions* inst;

    void awake() override;
    void on_destroy() override;
    void update() override;

    // Called by the run's books (RunTally) in this order: a run starts, each frame of it, its end.
    void Run_Start();
    void Check();
    void Run_End();

    // What a slot stands at: its goal, the count reached (kept plus this run), the goal's number, the
    // reward. False for a slot that is not there.
    bool Status(int slot, int32_t& count, int32_t& goal, int32_t& reward) const;
    // The slot's goal as the player reads it ("Drive 1,000 in one run"), and the same with its count.
    void Title(int slot, char* out, size_t size) const;
    void Line(int slot, char* out, size_t size) const;

    // Reads missions from their saved form; false (nothing changed) when it is not three distinct goals
    // of known kinds and levels with sound progress.
    bool Parse(const std::string& saved);
    std::string Saved() const;

private:
    int32_t run_value(int slot) const;
    void draw(int slot);
    void complete(int slot);
    void save();
    void show(const std::vector<eng::Ref<eng::UIText>>& titles, const std::vector<eng::Ref<eng::UIText>>& counts,
              const std::vector<eng::Ref<eng::UIRect>>& bars);
    std::string scratch_;
};
