// Achievements: the game's own record of what the player has done (first run, distances, coins, near
// misses, a purchase, every road theme, a revive, missions, the daily challenge, ...), reported to the
// game services through Util_GooglePlayServices (unlocks, increments of the incremental ones, reveals
// of the hidden ones) under identifiers from the settings ("deployment.achievements.<key>"). The
// record is saved under a key of its own ("Awards"), so each is reported once and a toast says when
// one is reached.
#pragma once

#include "engine/object.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Achievements : public eng::Component {
public:
    // What an achievement counts.
    enum Stat : int32_t {
        FirstRun,      // runs ended (unlock)
        RunScore,      // the score of one run
        RunCoins,      // coins gained in one run
        RunNearMisses, // near misses in one run
        RunNoBoost,    // distance before the first boost in one run
        Purchases,     // vehicles bought (unlock)
        Themes,        // road themes driven on, each once (incremental)
        Revives,       // revives (unlock)
        Daily,         // daily challenges finished (unlock)
        Runs,          // runs ended (incremental)
        Distance,      // distance over all runs (incremental)
        Coins,         // coins gained over all runs (incremental)
        NearMisses,    // near misses over all runs (incremental)
        MissionsDone,  // missions reached (incremental)
    };
    struct Def {
        const char* key; // the settings key of its identifier, and its key in the saved record
        const char* name;
        Stat stat;
        int32_t goal;     // the figure to reach (incremental ones: their steps)
        bool incremental; // reported step by step; otherwise unlocked once the goal is reached
        bool hidden;      // revealed at the first run's end
    };
    static const std::vector<Def>& Catalogue();

    // State: steps reached, one per catalogue entry, as saved.
    std::vector<int32_t> steps;
    int32_t themesSeen = 0; // one bit per road theme ever driven on (saved with the record)
    bool revealed = false;  // the hidden ones have been revealed

    static Achievements* inst;

    void awake() override;
    void on_destroy() override;

    // The moments that move achievements on, as the run's books (RunTally) and the managers report them.
    void Check();   // each frame of a run: the single-run figures
    void Run_End(); // the car crashed: the run's figures and the totals
    void Purchase();
    void Revive();
    void Mission_Done();
    // The daily challenge was finished: every daily attempt that ends (DailyRoad::onDailyDone) calls this.
    void Daily_Done();

    // The identifier an achievement is reported under (empty when the settings have none).
    static std::string Id(const char* key);
    // Reads the saved record; false (nothing changed) when it is not a list of key=steps of known keys.
    bool Parse(const std::string& saved);
    std::string Saved() const;

private:
    // Moves entry i to `value` (never back): reports the steps gained, toasts when it is reached.
    void reach(size_t i, int32_t value);
    void add(Stat stat, int32_t amount);
    void set(Stat stat, int32_t value);
    void save(bool commit);
    bool dirty_ = false;
};
