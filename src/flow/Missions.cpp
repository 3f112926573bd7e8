/*
 * Keeps three goals going at once, measures them against RunTally's figures and replaces a reached
 * one with the next of a seeded sequence. A slot is one entry in each of kind, level, progress and
 * base; Status joins these with the live run into the count that the texts, the bars and the test
 * for a reached goal share. During a run Check pays and redraws reached goals, and Run_End folds
 * the rest into progress. RunTally must reset or refresh its figures before calling in, since
 * run_value reads them directly.
 */
#include "flow/Missions.h"

#include "engine/log.h"
#include "engine/number_format.h"
#include "engine/prefs.h"
#include "flow/Achievements.h"
#include "flow/GameManager.h"
#include "flow/RunTally.h"
#include "flow/Toast.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

Missions* Missions::inst = nullptr;

// Goals at three levels each, with their rewards. A run of the first minute or two reaches the first
// level of most; the third asks for a good run or many.
const Missions::Kind Missions::kKinds[GoalCount] = {
    {DriveRun, "Drive %s in one run", false, {1000, 2000, 4000}, {20, 40, 70}},
    {CoinsRun, "Collect %s coins in one run", false, {50, 100, 160}, {20, 40, 70}},
    {NearRun, "Make %s near misses in one run", false, {6, 10, 16}, {25, 45, 80}},
    {LaneBurst, "Change lanes %s times in 10 s", false, {6, 9, 12}, {15, 30, 50}},
    {NoBoost, "Drive %s without boosting", false, {600, 1200, 2400}, {20, 40, 70}},
    {DriveTotal, "Drive %s in all", true, {5000, 12000, 30000}, {30, 60, 120}},
    {CoinsTotal, "Collect %s coins in all", true, {300, 800, 2000}, {25, 50, 100}},
    {NearTotal, "Make %s near misses in all", true, {20, 60, 150}, {30, 60, 120}},
    {Runs, "Play %s runs", true, {3, 10, 25}, {15, 40, 70}},
};

namespace {

// Goals are saved by their index in kKinds, so reordering the table turns existing saves into
// other goals, and lowering a target can make saved progress fail Parse.
constexpr const char* kKeyMissions = "Missions";
constexpr const char* kKeyDraws = "MissionDraws";
constexpr const char* kKeyDone = "MissionsDone";

// The SplitMix64 step: draw numbers that follow one another come out widely scattered. Changing it
// changes which goals existing saves get next.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

void Missions::awake() {
    inst = this;
    scratch_.reserve(128);
    kind.assign(kSlots, 0);
    level.assign(kSlots, 0);
    progress.assign(kSlots, 0);
    base.assign(kSlots, 0);
    eng::PrefStore* store = Util_GlobalValues::Store();
    std::string saved = store ? store->get_string(kKeyMissions, "") : std::string();
    draws = store ? std::max(0, store->get_int(kKeyDraws, 0)) : 0;
    done = store ? std::max(0, store->get_int(kKeyDone, 0)) : 0;
    if (saved.empty() || !Parse(saved)) {
        if (!saved.empty()) eng::Log::warning("Missions: the saved missions cannot be read, new ones are drawn", object());
        // No goal drawn yet: three from the start of the sequence, each unlike the ones before it. Nothing
        // is written until they move: until then every start draws these same three.
        for (int s = 0; s < kSlots; ++s) kind[static_cast<size_t>(s)] = -1;
        // The -1 set above matters to draw, which would otherwise take the initial 0 for a slot
        // already holding DriveRun. The count in done is kept.
        draws = 0;
        for (int s = 0; s < kSlots; ++s) draw(s);
    }
}

void Missions::on_destroy() {
    // A newer instance may have taken over inst already; its pointer has to stay.
    if (inst == this) inst = nullptr;
}

// Reads what Saved writes, kind.level.progress for each slot: in "0.1.350,4.0.0,8.2.7" the first
// slot has goal 0 at level 1, with 350 of 2,000. The values gather in local lists and reach the
// members after the last check, so a refused string changes nothing.
bool Missions::Parse(const std::string& saved) {
    std::vector<int32_t> k, l, p;
    std::stringstream in(saved);
    std::string part;
    while (std::getline(in, part, ',')) {
        int a = 0, b = 0, c = 0, used = 0;
        // %n reports the characters consumed, so text left over, as in "0.1.350x", is refused.
        if (std::sscanf(part.c_str(), "%d.%d.%d%n", &a, &b, &c, &used) != 3 || used != static_cast<int>(part.size())) return false;
        // Kind and level are tested before they index kKinds. Progress equal to the goal is
        // refused too, as Run_End keeps it at least one below.
        if (a < 0 || a >= GoalCount || b < 0 || b >= kLevels || c < 0 || c >= kKinds[a].goals[b]) return false;
        if (std::find(k.begin(), k.end(), a) != k.end()) return false;
        k.push_back(a);
        l.push_back(b);
        p.push_back(c);
    }
    if (k.size() != static_cast<size_t>(kSlots)) return false;
    kind = k;
    level = l;
    progress = p;
    base.assign(kSlots, 0);
    return true;
}

std::string Missions::Saved() const {
    std::string out;
    for (int s = 0; s < kSlots; ++s) {
        size_t i = static_cast<size_t>(s);
        if (s) out += ',';
        out += std::to_string(kind[i]) + "." + std::to_string(level[i]) + "." + std::to_string(progress[i]);
    }
    return out;
}

void Missions::save() {
    eng::PrefStore* store = Util_GlobalValues::Store();
    if (!store) return;
    // Written now, committed with the run's other data when the run ends (or at the next commit).
    store->set_string(kKeyMissions, Saved());
    store->set_int(kKeyDraws, draws);
    store->set_int(kKeyDone, done);
}

// Kinds held by the other slots are left out, while the slot's own old kind may come up again.
// Nine kinds less two other slots leave at least seven candidates, so the modulo below never
// divides by zero.
void Missions::draw(int slot) {
    size_t i = static_cast<size_t>(slot);
    int candidates[GoalCount];
    int n = 0;
    for (int k = 0; k < GoalCount; ++k) {
        bool taken = false;
        for (int s = 0; s < kSlots; ++s)
            if (s != slot && kind[static_cast<size_t>(s)] == k) taken = true;
        if (!taken) candidates[n++] = k;
    }
    // Seed and draw number become one input: seed 24 starts at 24000072 and counts up. The cast to
    // uint32_t keeps a negative seed from being sign-extended.
    uint64_t h = mix(static_cast<uint64_t>(static_cast<uint32_t>(seed)) * 1000003ull + static_cast<uint64_t>(draws));
    kind[i] = candidates[h % static_cast<uint64_t>(n)];
    // Uses the count before this draw: at 5 per level, draws 0 to 4 give level 0, 5 to 9 level 1,
    // and from 10 on it stays at 2.
    level[i] = std::min(kLevels - 1, draws / std::max(1, drawsPerLevel));
    progress[i] = 0;
    base[i] = 0;
    draws += 1;
    base[i] = run_value(slot); // a goal drawn during a run counts from now
}

int32_t Missions::run_value(int slot) const {
    const RunTally* t = RunTally::inst;
    if (!t || slot < 0 || slot >= static_cast<int>(kind.size()) || kind[static_cast<size_t>(slot)] < 0) return 0;
    switch (kKinds[kind[static_cast<size_t>(slot)]].goal) {
    case DriveRun:
    case DriveTotal: return static_cast<int32_t>(t->distance);
    case CoinsRun:
    case CoinsTotal: return t->coins;
    case NearRun:
    case NearTotal: return t->nearMisses;
    case LaneBurst: return t->laneBurst;
    case NoBoost: return static_cast<int32_t>(t->distanceBeforeBoost);
    // RunTally sets ended before it calls Run_End here, so the run just finished counts. A Runs
    // goal drawn at that moment gets a base of 1 and starts with the next run.
    case Runs: return t->ended ? 1 : 0;
    case GoalCount: break;
    }
    return 0;
}

bool Missions::Status(int slot, int32_t& count, int32_t& goal, int32_t& reward) const {
    if (slot < 0 || slot >= static_cast<int>(kind.size()) || kind[static_cast<size_t>(slot)] < 0) return false;
    size_t i = static_cast<size_t>(slot);
    const Kind& k = kKinds[kind[i]];
    // What the run had counted before the goal was drawn is taken off here.
    int32_t now = std::max(0, run_value(slot) - base[i]);
    // A total adds up: 3,200 kept and 900 now make 4,100 of 5,000. The other kinds take the better
    // figure: a best of 30 coins and 42 now give 42.
    count = k.total ? progress[i] + now : std::max(progress[i], now);
    goal = k.goals[level[i]];
    reward = k.rewards[level[i]];
    count = std::min(count, goal);
    return true;
}

void Missions::Title(int slot, char* out, size_t size) const {
    if (size == 0) return;
    out[0] = 0;
    int32_t count = 0, goal = 0, reward = 0;
    if (!Status(slot, count, goal, reward)) return;
    char num[32];
    eng::format_grouped(num, sizeof num, goal);
    // The table's text is the format string here, so it must hold exactly one %s and no other
    // conversion.
    std::snprintf(out, size, kKinds[kind[static_cast<size_t>(slot)]].text, num);
}

void Missions::Line(int slot, char* out, size_t size) const {
    char title[96], a[32], b[32];
    Title(slot, title, sizeof title);
    int32_t count = 0, goal = 0, reward = 0;
    if (!Status(slot, count, goal, reward)) {
        if (size) out[0] = 0;
        return;
    }
    eng::format_grouped(a, sizeof a, count);
    eng::format_grouped(b, sizeof b, goal);
    std::snprintf(out, size, "%s  %s/%s", title, a, b);
}

void Missions::Run_Start() {
    // Run_End left the last run's figures in base. Kept, they would be taken off the new run: 900
    // from before would hide its first 900 units.
    for (auto& b : base) b = 0;
}

// One pass is enough: a goal drawn here starts at a count of 0, so it cannot be reached already.
void Missions::Check() {
    for (int s = 0; s < kSlots; ++s) {
        int32_t count = 0, goal = 0, reward = 0;
        if (Status(s, count, goal, reward) && count >= goal) complete(s);
    }
}

// The title and reward are read before draw overwrites the slot, and save comes last so that the
// new goal and the raised draw count are stored together.
void Missions::complete(int slot) {
    int32_t count = 0, goal = 0, reward = 0;
    Status(slot, count, goal, reward);
    char title[96], text[160];
    Title(slot, title, sizeof title);
    using GV = Util_GlobalValues;
    GV::Set_Value(GameManager::GV_COIN, GV::Int(values::read_int(GameManager::GV_COIN) + reward), true);
    // RunTally takes this out of its coins; otherwise a reward would itself advance the coin
    // goals.
    if (RunTally* t = RunTally::inst) t->rewards += reward;
    done += 1;
    sessionDone += 1;
    sessionCoins += reward;
    std::snprintf(text, sizeof text, "Mission done: %s  +%d coins", title, static_cast<int>(reward));
    if (Toast* t = Toast::inst) t->Show(text);
    eng::Log::info(text, object());
    if (Achievements* a = Achievements::inst) a->Mission_Done();
    draw(slot);
    save();
}

void Missions::Run_End() {
    Check();
    for (int s = 0; s < kSlots; ++s) {
        size_t i = static_cast<size_t>(s);
        int32_t now = std::max(0, run_value(s) - base[i]);
        const Kind& k = kKinds[kind[i]];
        int32_t goal = k.goals[level[i]];
        progress[i] = std::min(goal - 1, k.total ? progress[i] + now : std::max(progress[i], now));
        // The run is now part of progress. Raising base to match keeps Status from adding it twice
        // after the crash, when 4,100 would show as 5,000.
        base[i] = run_value(s);
    }
    save();
}

void Missions::show(const std::vector<eng::Ref<eng::UIText>>& titles, const std::vector<eng::Ref<eng::UIText>>& counts,
                    const std::vector<eng::Ref<eng::UIRect>>& bars) {
    char line[128], a[32], b[32];
    for (int s = 0; s < kSlots; ++s) {
        size_t i = static_cast<size_t>(s);
        int32_t count = 0, goal = 0, reward = 0;
        if (!Status(s, count, goal, reward)) continue;
        if (i < titles.size() && titles[i] && titles[i]->object()->active_in_hierarchy()) {
            Title(s, line, sizeof line);
            scratch_.assign(line);
            if (titles[i]->text != scratch_) titles[i]->set_text(scratch_);
        }
        if (i < counts.size() && counts[i] && counts[i]->object()->active_in_hierarchy()) {
            eng::format_grouped(a, sizeof a, count);
            eng::format_grouped(b, sizeof b, goal);
            std::snprintf(line, sizeof line, "%s/%s  +%d", a, b, static_cast<int>(reward));
            scratch_.assign(line);
            if (counts[i]->text != scratch_) counts[i]->set_text(scratch_);
        }
        if (i < bars.size() && bars[i]) {
            float share = goal > 0 ? static_cast<float>(count) / static_cast<float>(goal) : 0.0f;
            // With a full width of 300, 250 of 1,000 gives 75, while 3 of 1,000 gives 0.9 and the
            // bar is hidden below.
            float w = barWidth * std::clamp(share, 0.0f, 1.0f);
            bars[i]->set_size_delta({w, bars[i]->size_delta.y});
            // No progress shows no bar at all, not a sliver of one.
            if (bars[i]->object()->active_self() != (w >= 1)) bars[i]->object()->set_active(w >= 1);
        }
    }
}

void Missions::update() {
    show(menuTitles, menuCounts, menuBars);
    show(overTitles, overCounts, overBars);
}

// Scene data (defaults in brackets): seed [24], drawsPerLevel [5], barWidth [300], menuTitles, menuCounts,
// menuBars, overTitles, overCounts, overBars (one each per slot).
ENG_REGISTER_COMPONENT(Missions,
    t.field("seed", &Missions::seed);
    t.field("drawsPerLevel", &Missions::drawsPerLevel);
    t.field("barWidth", &Missions::barWidth);
    t.field("menuTitles", &Missions::menuTitles);
    t.field("menuCounts", &Missions::menuCounts);
    t.field("menuBars", &Missions::menuBars);
    t.field("overTitles", &Missions::overTitles);
    t.field("overCounts", &Missions::overCounts);
    t.field("overBars", &Missions::overBars);
    t.field("kind", &Missions::kind);
    t.field("level", &Missions::level);
    t.field("progress", &Missions::progress);
    t.field("base", &Missions::base);
    t.field("draws", &Missions::draws);
    t.field("done", &Missions::done);
    t.op("Run_Start", &Missions::Run_Start);
    t.op("Check", &Missions::Check);
    t.op("Run_End", &Missions::Run_End);
);
