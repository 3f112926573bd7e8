/*
 * Runs the daily challenge: attempts at one day's road with a loaned vehicle, the same random seed
 * each time and a ghost of the best attempt. Drive enters the mode through Begin and starts a run;
 * Before_Run, hooked into GamePlayManager::beforeRun, resets the world and the attempt's clock;
 * update records the car's path and moves the ghost. The game-state listener leads to Attempt_Over
 * on GG and to End_Daily on MM, which gives back the player's own vehicle. isDaily marks the mode
 * as on, and the saved day says which day the saved best and tries belong to.
 */
#include "flow/DailyRoad.h"

#include "driving/Car.h"
#include "engine/log.h"
#include "engine/number_format.h"
#include "engine/random.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "services/Util_GooglePlayServices.h"
#include "values/value_reads.h"

#include <chrono>
#include <cmath>

DailyRoad* DailyRoad::inst = nullptr;

namespace {

using GV = Util_GlobalValues;
using values::read_float;
using values::read_int;
using values::read_text;

// Recording and ghost both measure from attemptStart on this one clock, which keeps them in step.
float now() { return eng::time().time; }

// Cuts the fraction off instead of rounding: 99.9 shows as 99.
std::string coins_text(float score) { return eng::format_number(static_cast<int32_t>(std::trunc(score)), "N0"); }

} // namespace

// The shape is checked before any conversion, so std::stoi sees digits only; the calendar check
// then refuses dates such as 2023-02-29.
bool DailyRoad::Is_Day(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return false;
    int y = std::stoi(text.substr(0, 4));
    if (y < 1) return false; // there was no year 0
    unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2))), d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}.ok();
}

// Depends on nothing but the day's name, so every attempt at a day starts from the same seed.
// Changing the prefix or a constant would change the seeds, and with them the roads.
uint64_t DailyRoad::Day_Seed(const std::string& dayName) {
    // FNV-1a over the day's name, then mixed, so that neighbouring days get unrelated seeds.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : "swerve-daily " + dayName) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    // Each shift-xor and each odd multiplication can be undone, so the mixing never maps two
    // different hashes to one seed.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

void DailyRoad::awake() {
    inst = this;
    GV::Add_Value(GV_DAILYDAY, GV::NewText(""), Util_GlobalValues::ValueType::String, true);
    GV::Add_Value(GV_DAILYTRIES, GV::Int(0), Util_GlobalValues::ValueType::Int, true);
    GV::Add_Value(GV_DAILYBEST, GV::Float(0), Util_GlobalValues::ValueType::Float, true);
}

void DailyRoad::on_destroy() {
    if (inst == this) inst = nullptr;
    if (stateAction_) GV::Remove_Listener(GameManager::GV_GAMESTATE, stateAction_);
    GamePlayManager::beforeRun = nullptr;
}

void DailyRoad::start() {
    // Makes room for a whole attempt up front, so recording does not reallocate in mid-run; the
    // defaults of 36000 points at 0.1 seconds hold an hour.
    track_.reserve(static_cast<size_t>(std::max<int32_t>(1, trackMax)));
    eng::Ref<DailyRoad> self(this);
    GamePlayManager::beforeRun = [self] {
        if (DailyRoad* d = self.get()) d->Before_Run();
    };
    stateAction_ = eng::make_action<GValue>([self](GValue v) {
        if (DailyRoad* d = self.get()) d->On_State(v);
    });
    GV::Add_Listener(GameManager::GV_GAMESTATE, stateAction_, false);
    // Read by hand so that On_State and update know the current state before the first change
    // arrives.
    lastState_ = read_text(GameManager::GV_GAMESTATE);
    if (ghost) ghost->set_active(false);
    Refresh();
}

// A record of another day counts as 0 here without being cleared; Before_Run resets it when an
// attempt starts.
int32_t DailyRoad::Attempts_Today() const {
    return !today.empty() && read_text(GV_DAILYDAY) == today ? read_int(GV_DAILYTRIES) : 0;
}

float DailyRoad::Best_Today() const {
    return !today.empty() && read_text(GV_DAILYDAY) == today ? read_float(GV_DAILYBEST) : 0.0f;
}

void DailyRoad::Refresh() {
    const std::string& shown = isDaily ? day : today;
    if (dayText) dayText->set_text(shown);
    if (boardText) {
        std::string t = "Today's board";
        auto rows = shown.empty() ? std::vector<std::pair<std::string, int64_t>>{}
                                  : Util_GooglePlayServices::Daily_Board(shown, std::clamp(boardRows, 1, 10));
        if (rows.empty()) t += "\nNo scores yet today";
        for (size_t i = 0; i < rows.size(); ++i)
            t += "\n" + std::to_string(i + 1) + ".  " +
                 eng::format_number(static_cast<int32_t>(std::min<int64_t>(rows[i].second, INT32_MAX)), "N0");
        boardText->set_text(t);
    }
    if (bestText) {
        bool same = read_text(GV_DAILYDAY) == shown && !shown.empty();
        int32_t tries = same ? read_int(GV_DAILYTRIES) : 0;
        float best = same ? read_float(GV_DAILYBEST) : 0.0f;
        bestText->set_text("Your best today: " + coins_text(best) + "\nAttempts: " + std::to_string(tries) +
                           (ghostPoints > 0 ? "\nYour ghost drives your best line" : ""));
    }
}

bool DailyRoad::Begin(const std::string& dayName) {
    if (!Is_Day(dayName)) {
        eng::Log::error("Daily road: no such day " + dayName, object());
        return false;
    }
    GamePlayManager* m = GamePlayManager::inst;
    if (!m) {
        eng::Log::warning("Daily road: no gameplay manager to put the day's vehicle on the road", object());
        return false;
    }
    // Remembered on entry only: during the mode the active frame is the loaned vehicle, and
    // End_Daily would then give that one back.
    if (!isDaily) {
        ownVehicle = -1;
        for (size_t k = 0; k < m->selectedFrames.size(); ++k)
            if (m->selectedFrames[k] && m->selectedFrames[k]->active_self()) ownVehicle = static_cast<int32_t>(k);
    }
    isDaily = true;
    day = dayName;
    // A line from another day belongs to another road. One of the same day is kept, so the ghost
    // survives a trip to the menu.
    if (bestLineDay_ != day) {
        bestLine_.clear();
        bestLineScore_ = -1;
        ghostPoints = 0;
    }
    Util_GooglePlayServices::Daily_Set(day);
    m->OnLoanVehicle(loanVehicle);
    Refresh();
    return true;
}

void DailyRoad::Drive() {
    if (read_text(GameManager::GV_GAMESTATE) != "MM") {
        eng::Log::warning("Daily road: an attempt starts from the menu only", object());
        return;
    }
    if (today.empty()) {
        eng::Log::error("Daily road: the game has no date for today", object());
        return;
    }
    if (!isDaily && !Begin(today)) return;
    if (GamePlayManager* m = GamePlayManager::inst) m->OnGamePlay();
}

// Points must lie trackStep seconds apart from the attempt's start, as Move_Ghost turns time into
// an index. An equal score replaces the line, and a line longer than trackMax loses its end.
void DailyRoad::Set_Ghost_Line(const std::string& dayName, float score, std::vector<eng::Vec2> line) {
    if (line.empty() || (dayName != day && dayName != today) || score < bestLineScore_) return;
    if (static_cast<int32_t>(line.size()) > trackMax) line.resize(static_cast<size_t>(std::max<int32_t>(0, trackMax)));
    bestLine_ = std::move(line);
    bestLineScore_ = score;
    bestLineDay_ = dayName;
    ghostPoints = static_cast<int32_t>(bestLine_.size());
}

void DailyRoad::Before_Run() {
    if (!isDaily) return;
    GamePlayManager* m = GamePlayManager::inst;
    if (!m) return;
    // Every attempt from the same place with the same dice: the origin, the opening section, the
    // spawners' clocks at zero and the day's seed.
    if (m->follower) m->follower->object()->set_position({0, 0, 0});
    if (m->firstTheme) m->firstTheme->set_active(true);
    for (auto& s : m->spawners)
        if (s) s->spawnTimer = 0;
    m->diffTimer = 0;
    eng::time().fixed_accumulator = 0; // the physics steps fall at the same moments of every attempt
    // The run switches the car on, which draws its paint: off first, so that every attempt draws it (the
    // one after a crash finds the car still on).
    if (PlayerController* pc = m->playerController.get()) pc->object()->set_active(false);
    // Seeded after the resets above, so random draws they may cause cannot shift the attempt's
    // sequence.
    eng::Random::seed(Day_Seed(day));
    // The first attempt at another day clears best and tries together with the day, which keeps
    // the three in agreement.
    if (read_text(GV_DAILYDAY) != day) {
        GV::Set_Value(GV_DAILYDAY, GV::NewText(day), true);
        GV::Set_Value(GV_DAILYBEST, GV::Float(0), true);
        GV::Set_Value(GV_DAILYTRIES, GV::Int(0), true);
    }
    // Counted and committed at the start, so an attempt that is broken off counts too.
    GV::Set_Value(GV_DAILYTRIES, GV::Int(read_int(GV_DAILYTRIES) + 1), true);
    GV::Save_Finish();
    if (GameManager* gm = GameManager::inst) gm->SendEvent_DailyAttempt(day, read_int(GV_DAILYTRIES));
    track_.clear();
    trackPoints = 0;
    attemptStart = now();
    nextPoint_ = 0;
    if (ghost) ghost->set_active(!bestLine_.empty() && bestLineDay_ == day);
    Move_Ghost();
}

void DailyRoad::On_State(const GValue& v) {
    const std::string* s = GV::As_Text(v);
    std::string state = s ? *s : std::string();
    std::string before = lastState_;
    lastState_ = state;
    if (!isDaily) return;
    // Acts on the change into GG alone, so a repeated GG does not end the attempt twice. The mode
    // stays on afterwards, and a new run that does not pass through MM is a further attempt at the
    // same day.
    if (state == "GG" && before != "GG") Attempt_Over();
    else if (state == "MM") End_Daily();
}

void DailyRoad::Attempt_Over() {
    // No revives on the daily road: the offer the game-over screen has just shown goes again.
    if (GamePlayManager* m = GamePlayManager::inst)
        for (auto& r : m->reviveOptions)
            if (r) r->set_active(false);
    if (ghost) ghost->set_active(false);
    float score = read_float(GameManager::GV_SCORE);
    if (read_text(GV_DAILYDAY) == day && score > read_float(GV_DAILYBEST)) {
        GV::Set_Value(GV_DAILYBEST, GV::Float(score), true);
        GV::Save_Finish();
    }
    // An equal score takes the newer line. track_ is copied, not moved, so it keeps the room
    // reserved in start.
    if (score >= bestLineScore_ && !track_.empty()) {
        bestLine_ = track_;
        bestLineScore_ = score;
        bestLineDay_ = day;
        ghostPoints = static_cast<int32_t>(bestLine_.size());
        if (onBestLine) onBestLine(day, score, bestLine_);
    }
    Refresh();
    if (onDailyDone) onDailyDone();
}

// isDaily goes off first so that Refresh shows today again. bestLine_ stays for a later attempt at
// the same day. ownVehicle is -1 if no frame was active on entry, and then no vehicle is put back.
void DailyRoad::End_Daily() {
    isDaily = false;
    Util_GooglePlayServices::Daily_Set("");
    if (ghost) ghost->set_active(false);
    GamePlayManager* m = GamePlayManager::inst;
    if (m && ownVehicle >= 0) m->OnLoanVehicle(ownVehicle);
    Refresh();
}

bool DailyRoad::Menu_Covered() const {
    for (auto& c : coveredBy)
        if (c && c->active_in_hierarchy()) return true;
    return false;
}

void DailyRoad::update() {
    if (eng::Object* mp = menuPart.get()) {
        bool show = lastState_ == "MM" && !Menu_Covered();
        if (mp->active_self() != show) mp->set_active(show);
    }
    if (!isDaily || !GamePlayManager::isPlaying) return;
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    // With a step of 0 or less nextPoint_ would not advance and one frame would fill the track, so
    // nothing is recorded then.
    if (pc && trackStep > 0) {
        float t = now() - attemptStart;
        eng::Vec3 p = pc->object()->position();
        // Catches up after a slow frame by repeating the position, so that point n stands for the
        // time n * trackStep. With a step of 0.1, nextPoint_ at 0.2 and t at 0.45, three points
        // are added and nextPoint_ ends at 0.5.
        while (t >= nextPoint_ && static_cast<int32_t>(track_.size()) < trackMax) {
            track_.push_back({p.x, p.y});
            nextPoint_ += trackStep;
        }
        trackPoints = static_cast<int32_t>(track_.size());
    }
    Move_Ghost();
}

void DailyRoad::Move_Ghost() {
    eng::Object* g = ghost.get();
    if (!g || !g->active_self() || bestLine_.empty() || trackStep <= 0) return;
    // At 1.23 seconds with a step of 0.1, f is 12.3: the ghost stands three tenths of the way from
    // point 12 to point 13.
    float f = (now() - attemptStart) / trackStep;
    size_t i = static_cast<size_t>(std::max(0.0f, std::floor(f)));
    // Without a next point there is nothing to interpolate towards; a line of a single point is
    // therefore hidden at once.
    if (i + 1 >= bestLine_.size()) {
        // The best attempt ended here: its ghost goes with it.
        g->set_active(false);
        return;
    }
    float a = f - static_cast<float>(i);
    eng::Vec2 p0 = bestLine_[i], p1 = bestLine_[i + 1];
    g->set_position({p0.x + (p1.x - p0.x) * a, p0.y + (p1.y - p0.y) * a, 0});
}

// Scene data (defaults in brackets): loanVehicle [0], boardRows [5], trackStep [0.1], trackMax [36000],
// dayText, boardText, bestText (UIText), ghost (an object drawing the ghost car; no collider), menuPart,
// coveredBy (objects).
// Operations: Refresh, Drive.
ENG_REGISTER_COMPONENT(DailyRoad,
    t.field("loanVehicle", &DailyRoad::loanVehicle);
    t.field("boardRows", &DailyRoad::boardRows);
    t.field("trackStep", &DailyRoad::trackStep);
    t.field("trackMax", &DailyRoad::trackMax);
    t.field("dayText", &DailyRoad::dayText);
    t.field("boardText", &DailyRoad::boardText);
    t.field("bestText", &DailyRoad::bestText);
    t.field("ghost", &DailyRoad::ghost);
    t.field("menuPart", &DailyRoad::menuPart);
    t.field("coveredBy", &DailyRoad::coveredBy);
    t.field("isDaily", &DailyRoad::isDaily);
    t.field("day", &DailyRoad::day);
    t.field("ownVehicle", &DailyRoad::ownVehicle);
    t.field("attemptStart", &DailyRoad::attemptStart);
    t.field("trackPoints", &DailyRoad::trackPoints);
    t.field("ghostPoints", &DailyRoad::ghostPoints);
    t.op("Refresh", &DailyRoad::Refresh);
    t.op("Drive", &DailyRoad::Drive);
);
