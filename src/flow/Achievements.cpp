/*
 * Keeps the player's progress toward a fixed list of achievements, stores it in the preferences
 * and reports it to Google Play services. Game events arrive through add(), for amounts that pile
 * up, or set(), for figures that stand on their own; both end in reach(), where progress rises, is
 * reported and raises the toast. steps runs parallel to Catalogue() by index, while the saved text
 * goes by key. dirty_ marks changes that save() has not yet written to the store.
 */
#include "flow/Achievements.h"

#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/settings.h"
#include "flow/DailyRoad.h"
#include "flow/GamePlayManager.h"
#include "flow/RunTally.h"
#include "flow/Toast.h"
#include "services/Util_GooglePlayServices.h"
#include "values/Util_GlobalValues.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <sstream>

Achievements* Achievements::inst = nullptr;

namespace {
// Renaming one of these makes awake() find nothing under the new name, so that part of the record
// starts over.
constexpr const char* kKeyRecord = "Awards";
constexpr const char* kKeyThemes = "AwardThemes";
constexpr const char* kKeyRevealed = "AwardsRevealed";
} // namespace

const std::vector<Achievements::Def>& Achievements::Catalogue() {
    // Entries may be added or reordered, since the record is saved by key, but a renamed key loses
    // its progress and its configured identifier. A key must not contain ',' or '=', which Parse()
    // splits on. Several entries may share a stat: one RunScore figure feeds both the 1000 and the
    // 5000 goal.
    static const std::vector<Def> list = {
        {"first_run", "First run", FirstRun, 1, false, false},
        {"score_1000", "Long haul", RunScore, 1000, false, false},
        {"score_5000", "Marathon", RunScore, 5000, false, false},
        {"coins_100", "Pocket money", RunCoins, 100, false, false},
        {"near_run_5", "Threading the needle", RunNearMisses, 5, false, false},
        {"no_boost_500", "Easy does it", RunNoBoost, 500, false, false},
        {"first_purchase", "New wheels", Purchases, 1, false, false},
        {"all_themes", "Sightseer", Themes, 3, true, false},
        {"revive", "Second wind", Revives, 1, false, true},
        {"near_10", "Close shave", NearMisses, 10, true, false},
        {"daily_done", "Daily driver", Daily, 1, false, true},
        {"runs_25", "Regular", Runs, 25, true, false},
        {"distance_10k", "Road warrior", Distance, 10000, true, false},
        {"coins_5000", "Saver", Coins, 5000, true, false},
        {"missions_10", "Errand runner", MissionsDone, 10, true, false},
    };
    return list;
}

// For "revive" this reads the setting "deployment.achievements.revive".
std::string Achievements::Id(const char* key) {
    return eng::Settings::text(std::string("deployment.achievements.") + key, "");
}

void Achievements::awake() {
    inst = this;
    // Sized before anything is read, because reach() indexes steps by catalogue position even when
    // there is no store.
    steps.assign(Catalogue().size(), 0);
    if (eng::PrefStore* store = Util_GlobalValues::Store()) {
        std::string saved = store->get_string(kKeyRecord, "");
        if (!saved.empty() && !Parse(saved))
            eng::Log::warning("Achievements: the saved record cannot be read, it starts again", object());
        themesSeen = std::max(0, store->get_int(kKeyThemes, 0));
        revealed = store->get_int(kKeyRevealed, 0) != 0;
    }
    // The handlers hold a Ref instead of `this`, as they stay registered after the component is
    // gone and must then do nothing.
    eng::Ref<Achievements> self(this);
    GamePlayManager::onPurchase += [self] {
        if (Achievements* a = self.get()) a->Purchase();
    };
    GamePlayManager::onRevive += [self] {
        if (Achievements* a = self.get()) a->Revive();
    };
    // Every daily attempt that ends counts.
    DailyRoad::onDailyDone = [self] {
        if (Achievements* a = self.get()) a->Daily_Done();
    };
}

void Achievements::on_destroy() {
    // Another instance may have taken over in its awake(); its pointer must not be cleared.
    if (inst == this) inst = nullptr;
}

// Reads text such as "runs_25=3,near_10=7". It is all or nothing: values gather in a local list,
// and one malformed part leaves steps as they were.
bool Achievements::Parse(const std::string& saved) {
    std::vector<int32_t> got(Catalogue().size(), 0);
    std::stringstream in(saved);
    std::string part;
    while (std::getline(in, part, ',')) {
        auto eq = part.find('=');
        if (eq == std::string::npos) return false;
        std::string key = part.substr(0, eq);
        int v = 0, used = 0;
        // %n gives the characters read, so trailing text is refused: in "runs_25=7x" the number
        // ends at 7 + 1 + 1 = 9, but the part is 10 long.
        if (std::sscanf(part.c_str() + eq + 1, "%d%n", &v, &used) != 1 || eq + 1 + static_cast<size_t>(used) != part.size() || v < 0)
            return false;
        const auto& cat = Catalogue();
        auto it = std::find_if(cat.begin(), cat.end(), [&](const Def& d) { return key == d.key; });
        if (it == cat.end()) continue; // an achievement this build no longer has
        // Keeps steps within the goal, which add() relies on: a saved 40 against a goal of 25
        // becomes 25.
        got[static_cast<size_t>(it - cat.begin())] = std::min(v, it->goal);
    }
    steps = got;
    return true;
}

std::string Achievements::Saved() const {
    std::string out;
    const auto& cat = Catalogue();
    for (size_t i = 0; i < cat.size() && i < steps.size(); ++i) {
        // Zeros are left out, as Parse() starts each entry at zero; a record without progress is
        // the empty text that awake() accepts without a warning.
        if (steps[i] == 0) continue;
        if (!out.empty()) out += ',';
        out += std::string(cat[i].key) + "=" + std::to_string(steps[i]);
    }
    return out;
}

// Without `commit` the values only go into the store, and finishing the save is left to a later
// Save_Finish().
void Achievements::save(bool commit) {
    eng::PrefStore* store = Util_GlobalValues::Store();
    if (!store) return;
    store->set_string(kKeyRecord, Saved());
    store->set_int(kKeyThemes, themesSeen);
    store->set_int(kKeyRevealed, revealed ? 1 : 0);
    dirty_ = false;
    if (commit) Util_GlobalValues::Save_Finish();
}

void Achievements::reach(size_t i, int32_t value) {
    const Def& d = Catalogue()[i];
    int32_t before = steps[i];
    int32_t now = std::min(value, d.goal);
    // Progress never falls, and once at the goal each later call stops here, so the unlock and the
    // toast come once. With a goal of 10, going from 8 to 12 is cut to 10 and reports a gain of 2.
    if (now <= before) return;
    steps[i] = now;
    dirty_ = true;
    // A single-run figure keeps the best run (the record shows how close it came) and is reported once,
    // when it is reached; an incremental one reports the steps it gained. Most frames of a run come here
    // for the distance only, and take nothing but the new figure.
    if (d.incremental) Util_GooglePlayServices::Achievement_Increment(Id(d.key), now - before);
    else if (now >= d.goal) Util_GooglePlayServices::Achievement_Unlock(Id(d.key));
    if (now >= d.goal) {
        eng::Log::info(std::string("Achievement unlocked: ") + d.name, object());
        if (Toast* t = Toast::inst) t->Show(std::string("Achievement unlocked: ") + d.name);
    }
}

// The amount is capped at the goal before adding; with steps also within the goal, the sum stays
// at or below twice the goal and cannot overflow.
void Achievements::add(Stat stat, int32_t amount) {
    if (amount <= 0) return;
    const auto& cat = Catalogue();
    for (size_t i = 0; i < cat.size(); ++i)
        if (cat[i].stat == stat) reach(i, steps[i] + std::min(amount, cat[i].goal));
}

// Takes the figure itself, not a gain, so it can be repeated each frame: reach() ignores values
// that are not higher.
void Achievements::set(Stat stat, int32_t value) {
    const auto& cat = Catalogue();
    for (size_t i = 0; i < cat.size(); ++i)
        if (cat[i].stat == stat) reach(i, value);
}

void Achievements::Check() {
    const RunTally* t = RunTally::inst;
    if (!t) return;
    // Only what can be reached in the middle of a run; most frames find nothing new and do nothing.
    set(RunScore, static_cast<int32_t>(t->distance));
    set(RunCoins, t->coins);
    set(RunNearMisses, t->nearMisses);
    set(RunNoBoost, static_cast<int32_t>(t->distanceBeforeBoost));
    // One bit per theme: 0b011 from earlier runs joined with 0b100 from this one gives 0b111, and
    // its three set bits meet the goal of 3.
    int32_t seen = themesSeen | t->themesSeen;
    if (seen != themesSeen) {
        themesSeen = seen;
        set(Themes, std::popcount(static_cast<uint32_t>(seen)));
        dirty_ = true;
    }
}

void Achievements::Run_End() {
    // Picks up the run's final figures before the totals are added and saved.
    Check();
    const RunTally* t = RunTally::inst;
    set(FirstRun, 1);
    // Unlike Check(), the totals grow on each call, so this must run once per run.
    add(Runs, 1);
    if (t) {
        add(Distance, static_cast<int32_t>(t->distance));
        add(Coins, t->coins);
        add(NearMisses, t->nearMisses);
    }
    // The flag is saved, so the hidden entries are revealed once per record and not after each
    // run.
    if (!revealed) {
        // The hidden ones show in the list from the first run's end on, still locked.
        revealed = true;
        dirty_ = true;
        for (const Def& d : Catalogue())
            if (d.hidden) Util_GooglePlayServices::Achievement_Reveal(Id(d.key));
    }
    // Committed with the run's data by the gameplay manager, right after the crash.
    save(false);
}

void Achievements::Purchase() {
    add(Purchases, 1);
    save(true);
}

void Achievements::Revive() {
    add(Revives, 1);
    // Once the goal is met, add() changes nothing, and the test spares a commit for each further
    // revive.
    if (dirty_) save(true);
}

void Achievements::Mission_Done() {
    add(MissionsDone, 1);
    // Written without a commit, so the step becomes final with the next finished save.
    save(false);
}

void Achievements::Daily_Done() {
    add(Daily, 1);
    if (dirty_) save(true);
}

// Scene data: none to set; the identifiers come from the settings.
ENG_REGISTER_COMPONENT(Achievements,
    t.field("steps", &Achievements::steps);
    t.field("themesSeen", &Achievements::themesSeen);
    t.field("revealed", &Achievements::revealed);
    t.op("Purchase", &Achievements::Purchase);
    t.op("Revive", &Achievements::Revive);
    t.op("Mission_Done", &Achievements::Mission_Done);
    t.op("Daily_Done", &Achievements::Daily_Done);
);
