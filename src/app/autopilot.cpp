/*
 * Plays the game without a player, through the same input calls a person's touches and keys would
 * make, and keeps figures on how it went. before_frame first plays out any queued gesture, one
 * step per call, then acts on the screen the state text names: start a run, revive or restart
 * after a crash, or choose a lane. after_frame reads the result back: crash position, coins,
 * settled lane changes, frames with values that are not finite. A run is made of segments, split
 * by revives, and is printed and stored once the bot gives up reviving. The live instance also
 * serves a dump section and a script command.
 */
#include "app/autopilot.h"

#include "app/game.h"
#include "app/script.h"
#include "driving/AIController.h"
#include "driving/Car.h"
#include "driving/Pickup.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/ui_rect.h"
#include "engine/ui_system.h"
#include "flow/GamePlayManager.h"
#include "flow/GameManager.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <cstdint>
#include <cmath>
#include <optional>
#include <variant>

#include <unistd.h>

namespace swerve {
namespace {

using GV = Util_GlobalValues;

// drive_boost multiplies by this too, to turn boostRate into a chance per look, so changing it
// alters how often the bot decides but not how often it means to boost.
constexpr float kLook = 0.05f;            // seconds between driving decisions
constexpr float kLaneReach = 0.7f;        // a car this close to a lane centre (sideways) is in that lane
constexpr float kCoinsAhead = 12;         // how far ahead coins count toward a lane, world units
constexpr float kEnough = 4;              // seconds of free lane beyond which lanes are all as good
// Large enough to draw the bot back from a side lane: with all lanes free and no coins, the side
// lane held is worth 4 and the middle 4 + 0.4 - 0.15 = 4.25, which clears the 0.1 margin in drive.
constexpr float kMiddleBonus = 0.4f;      // seconds of free lane the middle lane is worth more
constexpr double kVideoPatience = 45;     // seconds to wait for a revive video's reward
constexpr float kSettleBand = 0.16f;      // how close to the lane centre a settled lane change must end
constexpr uint64_t kSeedSalt = 0x5eed0f5a11ull;

using values::read_float;
using values::read_int;

// Slot in the high half, generation in the low half: slot 3, generation 2 gives 0x300000002. With
// the generation in the key, a later object in the same slot does not inherit the earlier one's
// entry in first_seen_. alive takes the key apart the same way, so the two must change together.
uint64_t key_of(const eng::Object* o) { return (uint64_t(o->handle_slot()) << 32) | o->handle_generation(); }

bool alive(uint64_t key) {
    return eng::HandleTable::lookup(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key & 0xffffffffu)) != nullptr;
}

// Half the collider's length along the road in world units: a box 1.6 long at scale 1 gives 0.8.
// Rotation is not considered, and an object without a box counts as 1 unit long.
float half_length(const eng::Object* o) {
    auto* box = o->get_component<eng::BoxCollider2D>();
    return box ? 0.5f * box->size().y * o->lossy_scale().y : 0.5f;
}

// z is left out, as nothing here steers or measures by it.
bool finite(eng::Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

struct Stat {
    double mean = 0, sd = 0, lo = 0, hi = 0;
};

// The deviation is that of the whole set, divided by n and not n - 1, so a single run gives 0 and
// the values 2 and 4 give mean 3, sd 1. It takes a second pass because it needs the finished mean.
// An empty list leaves all four figures at 0.
Stat stat_of(const std::vector<double>& v) {
    Stat s;
    if (v.empty()) return s;
    s.lo = s.hi = v[0];
    for (double x : v) {
        s.mean += x;
        s.lo = std::min(s.lo, x);
        s.hi = std::max(s.hi, x);
    }
    s.mean /= static_cast<double>(v.size());
    for (double x : v) s.sd += (x - s.mean) * (x - s.mean);
    s.sd = std::sqrt(s.sd / static_cast<double>(v.size()));
    return s;
}

// The autopilot constructed last, not owned. The dump section and the script command have no other
// way to reach it, and both handle null.
Autopilot* g_live = nullptr;

// Figures for the machine-readable rows, cut to what the text rows show (and no float noise).
double rounded(double v, int places) {
    // Halves go away from zero: 0.25 at one place becomes 2.5, then 3, then 0.3.
    double scale = std::pow(10.0, places);
    return std::round(v * scale) / scale;
}

} // namespace

// The header goes out here so that it comes before the first run's row. The generator starts from
// the salted seed, the same expression start_run uses to rewind it.
Autopilot::Autopilot(Game& game, AutopilotOptions options, uint64_t seed, std::FILE* out)
    : game_(game), options_(options), rng_(seed ^ kSeedSalt), seed_(seed), out_(out) {
    g_live = this;
    if (options_.header) print_header(out_, options_);
}

// Clears the pointer only if it is still this one, so that destroying an older autopilot does not
// hide a newer one.
Autopilot::~Autopilot() {
    if (g_live == this) g_live = nullptr;
}

Autopilot* Autopilot::live() { return g_live; }

std::map<std::string, double> Autopilot::stats() const { return stats_of(books()); }

// These keys are what scripts pass to expect-autopilot and what the dump and the JSON summary
// show, so renaming one breaks its readers. "runs" counts finished runs, while the other figures
// also take in the run still going on.
std::map<std::string, double> Autopilot::stats_of(const Books& b) {
    return {{"runs", static_cast<double>(b.runs.size())},
            {"revives", b.revives},
            {"laneChanges", b.changes},
            {"settled", b.settled},
            {"offCentre", b.off_centre},
            {"longestSettle", b.longest_settle},
            {"settledFar", b.settled_far},
            {"longestSettleFar", b.longest_settle_far},
            {"furthest", b.furthest},
            {"nanFrames", b.nan_frames}};
}

// Gives an empty string when the value is not text; that matches no screen, so before_frame then
// does nothing but count down.
std::string Autopilot::state() const {
    const std::string* s = state_read_.as_text();
    return s ? *s : std::string();
}

// A value between lo and hi, also used as a plain die with (0, 1). Each call takes one number from
// the generator, so adding, dropping or reordering a call changes every later choice a seed leads
// to.
float Autopilot::think_time(float lo, float hi) {
    // From the generator's bits directly, so that a seed plays the same on every standard library.
    double u = static_cast<double>(rng_() >> 11) * 0x1.0p-53;
    // The shift leaves the top 53 bits of a 64-bit draw, as many as a double holds exactly, and
    // the factor brings them below 1. A u of 0.5 between 0.8 and 1.6 gives 1.2.
    return lo + (hi - lo) * static_cast<float>(u);
}

// Seconds from a thing being visible to the bot acting on it. The expert takes one draw; the human
// model takes a second to see whether attention lapsed, and a third for how long, added on top of
// the normal time.
float Autopilot::reaction() {
    if (options_.bot == BotKind::Expert) return think_time(0.18f, 0.35f);
    const HumanModel& h = kHumanModel;
    float t = think_time(h.reactMin, h.reactMax);
    if (think_time(0, 1) < h.lapseChance) t += think_time(h.lapseMin, h.lapseMax);
    return t;
}

// Repeating the current setting does nothing, which lets drive call boost(false) on every frame
// after a crash without sending more key events.
void Autopilot::boost(bool on) {
    if (on == boosting_) return;
    boosting_ = on;
    // As a keyboard gives it: the key held, and the key event the bindings act on.
    eng::Input& in = game_.scene().ensure_system<eng::Input>();
    // Both the held state and the event below are sent, and both must be undone on release, or the
    // key would stay down for one of the two readers.
    if (on) in.press_key("Up");
    else in.release_key("Up");
    game_.scene().ensure_system<eng::UISystem>().key("Up", on);
}

// The human model's boost: now and then on a lane with nothing noticed ahead, let go when the time is up
// or a car is noticed there.
void Autopilot::drive_boost(const std::array<LaneView, kLanes>& lanes, int lane, double now) {
    const HumanModel& h = kHumanModel;
    // Lanes run from -1 to 1 and the array from 0 to 2, hence the + 1; the clamp keeps a car that
    // has drifted off the road inside the array. car_ahead is set by look for noticed cars, so a
    // car still within its reaction time does not stop a boost.
    bool empty = !lanes[static_cast<size_t>(std::clamp(lane, -1, 1) + 1)].car_ahead;
    if (boosting_) {
        if (!empty || now >= boost_until_) boost(false);
    } else if (empty && !change_pending_ && think_time(0, 1) < h.boostRate * kLook) {
        // The length is drawn once, at the start. No boost begins while a lane change is pending,
        // but one already on goes on through the change.
        boost_until_ = now + think_time(h.boostMin, h.boostMax);
        boost(true);
    }
}

// Counts the vehicles by starting a throwaway headless game and playing one frame. Gives -1 with
// the reason in error, which must not be null, if the game does not start or has no manager. The
// output files are cleared from the options so that this game does not write over those of the
// caller.
int level_vehicle_count(const Options& base, std::string* error) {
    Options o = base;
    o.headless = true;
    o.real_clock = false;
    o.dump_file.clear();
    o.screenshot_file.clear();
    o.audio_out_file.clear();
    o.script_file.clear();
    o.log_file.clear();
    // The process id keeps two processes that share a data directory out of each other's scratch.
    std::filesystem::path scratch = std::filesystem::path(base.data_dir) / ("vehicles-" + std::to_string(::getpid()));
    o.data_dir = scratch.string();
    int count = -1;
    {
        // The inner block destroys the game before its directory is removed below; the other way
        // round it could still be using the files.
        Game game(o);
        if (game.start(error)) {
            game.frame();
            if (GamePlayManager* m = GamePlayManager::inst) count = static_cast<int>(m->vehicles.size());
            else *error = "the scene has no gameplay manager";
            game.quit();
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return count;
}

// Any kind other than Human reads as "expert".
const char* bot_name(BotKind kind) { return kind == BotKind::Human ? "human" : "expert"; }

// Selects a vehicle whether or not the player owns it, by marking it owned around the call to
// OnSelectVehicle. On a bad id nothing is changed and error, which must not be null, says which
// ids exist.
bool drive_vehicle(int id, std::string* error) {
    GamePlayManager* m = GamePlayManager::inst;
    if (!m) {
        *error = "--vehicle: the scene has no gameplay manager";
        return false;
    }
    int count = static_cast<int>(m->vehicles.size());
    // With 5 vehicles, ids 0 to 4 pass; an empty entry in the list is refused like an id out of
    // range.
    if (id < 0 || id >= count || !m->vehicles[static_cast<size_t>(id)]) {
        *error = "--vehicle " + std::to_string(id) + ": the level has vehicles 0 to " + std::to_string(count - 1);
        return false;
    }
    // Owned for the moment of the choice only, and never with saving: nothing is bought.
    const std::string* own = GV::As_Text(GV::Get_Value(GameManager::GV_CAROWN));
    std::string before = own ? *own : std::string();
    std::string owned = before;
    // One character per vehicle, '1' for owned. A text too short for the id is padded with '0':
    // for id 3, "1" becomes "1000" and then "1001".
    if (owned.size() <= static_cast<size_t>(id)) owned.resize(static_cast<size_t>(id) + 1, '0');
    owned[static_cast<size_t>(id)] = '1';
    GV::Set_Value(GameManager::GV_CAROWN, GV::NewText(owned), false);
    m->OnSelectVehicle(id);
    GV::Set_Value(GameManager::GV_CAROWN, GV::NewText(before), false);
    return true;
}

// The order matters: a gesture under way is finished before anything else is looked at, then a
// change of screen is handled once, then a pause is sat out, and only then is a new action chosen.
void Autopilot::before_frame() {
    if (!steps_.empty()) {
        // Taken off the queue before it runs, so that a step can itself queue more.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step();
        return;
    }
    std::string st = state();
    // Entered once per change of screen. The pauses set here stand for a person taking in the new
    // screen before touching it.
    if (st != prev_state_) {
        prev_state_ = st;
        if (st == "MM") {
            wait_ = think_time(0.8f, 1.6f);
        } else if (st == "GG") {
            end_segment();
            wait_ = think_time(1.0f, 2.0f);
        } else if (st == "IG" && awaiting_revive_) {
            // A video revive is counted here, when play resumes, because asking for one does not
            // mean it is granted. Revives paid in coins or gems open their segment on the tap and
            // do not pass through this branch.
            awaiting_revive_ = false; // the video paid out: the run goes on
            open_segment();
        }
    }
    // The frame in which the pause runs out still returns; the bot acts on the one after.
    if (wait_ > 0) {
        wait_ -= game_.frame_seconds();
        return;
    }
    if (st == "MM") menu();
    else if (st == "GG") game_over();
    else if (st == "IG") drive();
}

// ---------------------------------------------------------------- screens

void Autopilot::menu() {
    if (done()) return;
    tap("UI/MM/Play", [this] { start_run(); });
}

// Tries the ways to go on in order: video, coins, gems, then restart. It is called again on later
// frames until the screen changes, so each branch must stand being reached more than once.
void Autopilot::game_over() {
    double now = game_.scene().time().unscaled_time;
    if (awaiting_revive_) {
        // While a video may still pay out, nothing else is pressed, or the bot could restart a run
        // that is about to be revived.
        if (now - revive_asked_at_ < kVideoPatience) return;
        awaiting_revive_ = false; // no reward came: give up on it
    }
    if (options_.revive) {
        eng::Scene& s = game_.scene();
        auto shown = [&](const char* path) {
            eng::Object* o = s.find(path);
            return o && o->active_in_hierarchy();
        };
        if (shown("UI/GG/Revive/ReviveVideo")) {
            tap("UI/GG/Revive/ReviveVideo", [this] {
                awaiting_revive_ = true;
                revive_asked_at_ = game_.scene().time().unscaled_time;
            });
            return;
        }
        // Gives true when the button is shown and the balance covers the price, an exact match
        // included. True ends this frame's choice, so gems are not tried on top of coins.
        auto pay = [&](const char* path, const char* balance, const char* price) {
            if (!shown(path) || read_int(balance) < read_int(price)) return false;
            tap(path, [this] { open_segment(); });
            return true;
        };
        if (pay("UI/GG/Revive/ReviveCoin", GameManager::GV_COIN, GameManager::GV_REVCOIN)) return;
        if (pay("UI/GG/Revive/ReviveGem", GameManager::GV_GEM, GameManager::GV_REVGEM)) return;
    }
    // in_run_ drops in finish_run, so frames spent waiting for the restart do not record the run
    // twice. It comes before the done() check so that the last run is counted too.
    if (in_run_) finish_run();
    if (done()) return;
    tap("UI/GG/Restart", [this] { start_run(); });
}

// Presses the middle of the object now and lets go on the next step, one frame later, then runs
// after. If the object is missing or the press is refused, after does not run, so a run or revive
// is not booked for a button that took no press; the callers simply try again.
void Autopilot::tap(const std::string& path, std::function<void()> after) {
    eng::Object* o = game_.scene().find(path);
    if (!o) return;
    eng::Vec2 at = eng::ui_layout(o).screen().center();
    auto& ui = game_.scene().ensure_system<eng::UISystem>();
    if (!ui.pointer_down(at, 1)) {
        wait_ = 0.5f; // covered or not pressable now: look again in a moment
        return;
    }
    // The step keeps the point and not the object, so it still works if the object is gone by
    // then, and the release lands where the press did.
    steps_.push_back([this, at, after = std::move(after)] {
        game_.scene().ensure_system<eng::UISystem>().pointer_up(at, 1);
        if (after) after();
    });
}

// ---------------------------------------------------------------- runs

void Autopilot::start_run() {
    // Rewinding at the start of each run also drops the draws spent on menu pauses and earlier
    // runs, so every run meets the same sequence.
    if (options_.same_each_run) rng_.seed(seed_ ^ kSeedSalt);
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    in_run_ = true;
    run_ = {};
    // Baselines for the run: distance is measured from this y, and coins as rises over this
    // balance, so what was held before does not count.
    run_start_y_ = pc ? pc->object()->position().y : 0.0f;
    last_coin_ = read_int(GameManager::GV_COIN);
    segment_open_ = true;
    crash_noted_ = false;
}

// Goes on with the same run after a revive. run_.revives is for this run's row and revives_ for
// the totals. Clearing crash_noted_ lets after_frame record the next crash.
void Autopilot::open_segment() {
    ++run_.revives;
    ++revives_;
    segment_open_ = true;
    crash_noted_ = false;
}

// Closes the piece of a run that a crash ended. Length adds up over the segments, while score and
// distance are replaced by the latest totals: segments of 20 s and 10 s give 30 s, but crashes at
// y = 250 and then 400 from a start at 10 give 390. It relies on after_frame having set crash_y_
// before the screen changed.
void Autopilot::end_segment() {
    GamePlayManager* m = GamePlayManager::inst;
    if (!in_run_ || !segment_open_ || !m) return;
    segment_open_ = false;
    run_.length += m->endingTime - m->startingTime;
    run_.score = read_float(GameManager::GV_SCORE);
    run_.distance = crash_y_ - run_start_y_;
}

void Autopilot::finish_run() {
    in_run_ = false;
    finished_.push_back(run_);
    // Printed after it is stored, so the size is the run's number, from 1.
    print_run(out_, finished_.size(), run_, options_);
}

// One line per run. The CSV columns must stay in the order print_header names them, and like the
// JSON they hold revives even when reviving is off; the text row then leaves them out.
void Autopilot::print_run(std::FILE* out, size_t number, const Run& r, const AutopilotOptions& options) {
    switch (options.format) {
    case ReportFormat::Text:
        std::fprintf(out, "run %zu: score %.0f, distance %.1f, coins %d, length %.1f s", number, r.score, r.distance,
                     r.coins, r.length);
        if (options.revive) std::fprintf(out, ", revives %d", r.revives);
        std::fprintf(out, "\n");
        break;
    case ReportFormat::Json:
        std::fprintf(out, "%s\n",
                     nlohmann::json{{"run", number}, {"score", std::lround(r.score)}, {"distance", rounded(r.distance, 1)},
                                    {"coins", r.coins}, {"length", rounded(r.length, 1)}, {"revives", r.revives}}
                         .dump()
                         .c_str());
        break;
    case ReportFormat::Csv:
        std::fprintf(out, "%zu,%.0f,%.1f,%d,%.1f,%d\n", number, r.score, r.distance, r.coins, r.length, r.revives);
        break;
    }
    // Flushed per run, so that a reader at the other end of a pipe sees each run as it ends.
    std::fflush(out);
}

void Autopilot::print_header(std::FILE* out, const AutopilotOptions& options) {
    if (options.format == ReportFormat::Csv) std::fprintf(out, "run,score,distance,coins,length,revives\n");
}

// A copy of the figures so far. The run still going on is not in its list of runs.
Autopilot::Books Autopilot::books() const {
    Books b;
    b.runs = finished_;
    b.changes = changes_;
    b.settled = settled_;
    b.off_centre = off_centre_;
    b.settled_far = settled_far_;
    b.revives = revives_;
    b.nan_frames = nan_frames_;
    b.longest_settle = longest_settle_;
    b.longest_settle_far = longest_settle_far_;
    b.furthest = furthest_;
    return b;
}

// Merges another autopilot's books: counts add up and records take the larger, so settled 5 and 7
// give 12, but longest settles of 0.8 s and 1.1 s give 1.1 s. The runs themselves are joined,
// since means and deviations cannot be combined from their results alone without weights.
void Autopilot::Books::add(const Books& o) {
    runs.insert(runs.end(), o.runs.begin(), o.runs.end());
    changes += o.changes;
    settled += o.settled;
    off_centre += o.off_centre;
    settled_far += o.settled_far;
    revives += o.revives;
    nan_frames += o.nan_frames;
    longest_settle = std::max(longest_settle, o.longest_settle);
    longest_settle_far = std::max(longest_settle_far, o.longest_settle_far);
    furthest = std::max(furthest, o.furthest);
}

void Autopilot::print_summary() const { print_summary(out_, books(), options_); }

void Autopilot::print_summary(std::FILE* out, const Books& b, const AutopilotOptions& options) {
    std::vector<double> score, dist, coins, len, rev;
    for (auto& r : b.runs) {
        score.push_back(r.score);
        dist.push_back(r.distance);
        coins.push_back(r.coins);
        len.push_back(r.length);
        rev.push_back(r.revives);
    }
    Stat s = stat_of(score), d = stat_of(dist), c = stat_of(coins), l = stat_of(len), v = stat_of(rev);
    if (options.format == ReportFormat::Csv) {
        // The summary as rows of the same columns, so that a spreadsheet reads the file as one table.
        auto row = [&](const char* name, double Stat::*f) {
            // The pointer to member picks one figure out of all five columns. The name stands
            // where a run's number would.
            std::fprintf(out, "%s,%.1f,%.1f,%.1f,%.1f,%.1f\n", name, s.*f, d.*f, c.*f, l.*f, v.*f);
        };
        row("mean", &Stat::mean);
        row("sd", &Stat::sd);
        row("min", &Stat::lo);
        row("max", &Stat::hi);
        std::fflush(out);
        return;
    }
    if (options.format == ReportFormat::Json) {
        auto of = [](const Stat& x) {
            return nlohmann::json{{"mean", rounded(x.mean, 2)}, {"sd", rounded(x.sd, 2)}, {"min", rounded(x.lo, 1)},
                                  {"max", rounded(x.hi, 1)}};
        };
        nlohmann::json summary{{"runs", b.runs.size()}, {"score", of(s)}, {"distance", of(d)}, {"coins", of(c)},
                               {"length", of(l)}, {"revives", of(v)}};
        for (auto& [k, x] : stats_of(b))
            if (k != "runs") summary[k] = figure_json(rounded(x, 3));
        // Wrapped under "summary", so that a reader going line by line can tell it from the runs'
        // rows.
        std::fprintf(out, "%s\n", nlohmann::json{{"summary", summary}}.dump().c_str());
        std::fflush(out);
        return;
    }
    std::fprintf(out,
                 "lane changes %d: %d settled in their lane (longest %.2f s), %d off centre, the rest overtaken by the "
                 "next swipe or a crash; beyond %.0f up the road %d settled (longest %.2f s); furthest %.1f; "
                 "%d frames with NaN\n",
                 b.changes, b.settled, b.longest_settle, b.off_centre, kFar, b.settled_far, b.longest_settle_far, b.furthest,
                 b.nan_frames);
    std::fprintf(out,
                 "%zu runs: score mean %.1f sd %.1f (%.0f to %.0f), distance mean %.1f sd %.1f, coins mean %.1f sd %.1f, "
                 "length mean %.1f s sd %.1f s (%.1f to %.1f s)\n",
                 b.runs.size(), s.mean, s.sd, s.lo, s.hi, d.mean, d.sd, c.mean, c.sd, l.mean, l.sd, l.lo, l.hi);
    std::fflush(out);
}

// ---------------------------------------------------------------- driving

void Autopilot::drive() {
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    // With the player crashed or switched off there is nothing to steer, and a held boost is let
    // go so that it does not carry over into the next segment.
    if (!pc || !pc->is_active_and_enabled() || pc->isDirty) {
        boost(false);
        return;
    }
    double now = game_.scene().time().unscaled_time;
    if (now < next_look_) return;
    next_look_ = now + kLook;

    std::array<LaneView, kLanes> lanes{};
    look(lanes);
    if (options_.bot == BotKind::Human) drive_boost(lanes, eng::round_to_int(pc->object()->position().x), now);
    // The lane the controller is heading for, not the one the car is over, so a decision made
    // halfway through a change builds on that change.
    int t = std::clamp(pc->targetLane, -1, 1);
    // What a lane is worth in seconds of free road. With 3 s free, 4 coins, and one lane to cross
    // to a side lane: 3 + 0.2 - 0.15 = 3.05. The lane held skips the loop below and pays no
    // crossing cost.
    auto value = [&](int l) -> float {
        const LaneView& v = lanes[static_cast<size_t>(l + 1)];
        float eff = v.ttc;
        // Every lane on the way must be passable, and the one crossed must not close in meanwhile.
        for (int on = t; on != l;) {
            on += l > t ? 1 : -1;
            const LaneView& w = lanes[static_cast<size_t>(on + 1)];
            // The held lane is worth at least 0, so -1 can never win against it. From lane -1 to
            // lane 1 the walk checks lane 0 and then lane 1.
            if (w.blocked) return -1;
            // Asked of lanes passed through, not of the goal, whose short time already lowers its
            // own worth.
            if (on != l && w.ttc < 0.6f) return -1;
        }
        float val = std::min(eff, kEnough);
        // Coins matter only in a lane with 2.5 s free, and ten of them at most, so they add no
        // more than half a second.
        if (eff >= 2.5f) val += 0.05f * static_cast<float>(std::min(v.coins, 10));
        val -= 0.15f * static_cast<float>(std::abs(l - t));
        if (l == 0) val += kMiddleBonus; // from the middle every way out is one lane away
        return val;
    };
    // The lane held is left only for one clearly better (by 0.1 s). Between the other two the better one
    // goes, and two as good are settled by the dice: weighing them in a fixed order sent the bot to the
    // left whenever both sides were free, which made it meet the shapes that leave the right lane free
    // two lanes away from it.
    int other = t;
    float other_value = 0;
    for (int l = -1; l <= 1; ++l) {
        if (l == t) continue;
        float v = value(l);
        // other == t means no candidate yet, so the first one is taken whatever its worth. The die
        // is thrown on an exact tie alone, which keeps the number of draws tied to what the bot
        // saw.
        if (other == t || v > other_value || (v == other_value && think_time(0, 1) < 0.5f)) {
            other = l;
            other_value = v;
        }
    }
    // One lane per gesture, even when the better lane is two away; a later look decides whether to
    // go on.
    if (other != t && other_value > value(t) + 0.1f) change_lane(other > t ? 1 : -1);
}

// Fills in, per lane, the shortest time to reach a noticed car, whether one is alongside, and the
// coins ahead. It uses the manager and the player unchecked; drive has tested both.
void Autopilot::look(std::array<LaneView, kLanes>& lanes) {
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m->playerController.get();
    Car* car = pc->car.get();
    eng::Object* me = pc->object();
    eng::Vec3 p = me->position();
    float my_speed = car ? car->velocity.y : 0.0f;
    float my_half = half_length(me);
    float top = p.y + 14, bottom = p.y - 4;
    if (eng::Camera* cam = eng::Camera::main()) {
        float cy = cam->object()->position().y;
        top = cy + cam->half_height();
        bottom = cy - cam->half_height();
    }
    double now = game_.scene().time().unscaled_time;

    if (eng::Object* traffic = m->trafficContainer.get()) {
        for (int i = 0; i < traffic->child_count(); ++i) {
            eng::Object* o = traffic->child(i);
            Car* c = o->get_component<Car>();
            if (!c || !o->active_in_hierarchy() || o->destroy_pending()) continue;
            eng::Vec3 q = o->position();
            float half = half_length(o);
            if (q.y - half > top || q.y + half < bottom) continue; // not on the screen
            // The reaction time is drawn once, when the car first shows, and kept, so later looks
            // do not put off the moment it is noticed.
            uint64_t key = key_of(o);
            auto seen = first_seen_.find(key);
            if (seen == first_seen_.end())
                seen = first_seen_.emplace(key, Seen{now + reaction()}).first; // noticed after a reaction time
            Seen& known = seen->second;
            auto* ai = o->get_component<AIController>();
            bool switching = ai && ai->laneSwitching;
            if (switching && !known.switching && options_.bot == BotKind::Human)
                // A change that begins before the car is noticed is noticed with it.
                known.switch_noticed = now < known.noticed ? known.noticed : now + reaction();
            // Kept up to date before the car is noticed as well, or a change already under way
            // would look like a new one at that point.
            known.switching = switching;
            if (now < known.noticed) continue;
            eng::Vec2 v = c->rb ? c->rb->velocity() : c->velocity;
            float dy = q.y - p.y;
            // Bumper to bumper: centres 3 apart with halves of 0.8 leave 1.4.
            float gap = dy - (my_half + half);
            // Up to 0.6 behind the player a car still counts and falls under the alongside case
            // below, which keeps the bot from cutting in right in front of it.
            if (dy < -(my_half + half + 0.6f)) continue; // behind: slower traffic cannot catch up
            // A car that is changing lanes shows where it is going (it leans and drifts that way): it
            // takes every lane from where it is to there, once the change is noticed.
            int heading = eng::round_to_int(q.x);
            if (switching && (options_.bot == BotKind::Expert || now >= known.switch_noticed)) heading = ai->targetLane;
            for (int l = -1; l <= 1; ++l) {
                float lane = static_cast<float>(l);
                // The product is zero or less exactly when the lane lies between the car and its
                // goal, ends included. For a car over lane 0 heading for 1: lane 0 gives 0, lane 1
                // gives 0, lane -1 gives 2 and is left out.
                bool on_the_way = (l - heading) * (l - eng::round_to_int(q.x)) <= 0;
                if (std::fabs(q.x - lane) >= kLaneReach && !on_the_way) continue;
                LaneView& lv = lanes[static_cast<size_t>(l + 1)];
                lv.car_ahead = true;
                if (gap < 0.4f) {
                    lv.blocked = true; // alongside
                    lv.ttc = 0;
                    continue;
                }
                // At 15 against 10 with a gap of 10, the time is 2 s. A car that is not being
                // caught leaves the lane's time alone, though car_ahead still holds back a boost.
                // The minimum keeps the car reached first, which need not be the nearest.
                float closing = my_speed - v.y;
                if (closing > 0.05f) lv.ttc = std::min(lv.ttc, gap / closing);
            }
        }
    }
    // Drops entries of objects that no longer exist, so that the map does not grow with the length
    // of the session. Entries of living objects stay, or their cars would have to be noticed
    // afresh.
    if (now - last_sweep_ > 5) {
        last_sweep_ = now;
        for (auto it = first_seen_.begin(); it != first_seen_.end();)
            it = alive(it->first) ? std::next(it) : first_seen_.erase(it);
    }

    if (eng::Object* stacks = game_.scene().find("RoadContent/CoinStacks")) {
        for (int i = 0; i < stacks->child_count(); ++i) {
            eng::Object* s = stacks->child(i);
            for (int j = 0; j < s->child_count(); ++j) {
                eng::Object* item = s->child(j);
                // Inactive items are skipped, so coins no longer shown do not draw the bot to a
                // lane.
                if (!item->active_in_hierarchy() || !item->get_component<Pickup>()) continue;
                eng::Vec3 q = item->position();
                if (q.y < p.y || q.y > p.y + kCoinsAhead || q.y > top) continue;
                int l = eng::round_to_int(q.x);
                if (l >= -1 && l <= 1) ++lanes[static_cast<size_t>(l + 1)].coins;
            }
        }
    }
}

// dir is 1 for right and -1 for left. Either gesture starts now and ends through steps_, so no
// other decision is made until it is over.
void Autopilot::change_lane(int dir) {
    const std::string* controls = GV::As_Text(GV::Get_Value(GameManager::GV_CNTRLS));
    if (controls && *controls == "B") {
        tap(dir > 0 ? "UI/IG/TouchButtons/Right" : "UI/IG/TouchButtons/Left", {});
    } else {
        // A swipe of the first finger across a sixth of the screen's width, over three frames.
        eng::Input& in = game_.scene().ensure_system<eng::Input>();
        eng::Vec2 from{540, 600};
        eng::Vec2 mid{540 + 90.0f * static_cast<float>(dir), 602};
        eng::Vec2 to{540 + 180.0f * static_cast<float>(dir), 604};
        // The finger goes down in this frame at x = 540 and is lifted at 720 for right or 360 for
        // left.
        in.touch_down(0, from);
        steps_.push_back([this, mid] { game_.scene().ensure_system<eng::Input>().touch_move(0, mid); });
        steps_.push_back([this, to] { game_.scene().ensure_system<eng::Input>().touch_move(0, to); });
        steps_.push_back([this, to] { game_.scene().ensure_system<eng::Input>().touch_up(0, to); });
        steps_.push_back([] {}); // a frame without the finger, so the next touch is a new one
    }
    ++changes_;
    // A change asked for while another is pending takes over its clock and flags, so the earlier
    // one stays counted in changes_ but not in settled_.
    change_pending_ = true;
    change_switching_ = false;
    change_started_ = game_.scene().time().unscaled_time;
    GamePlayManager* m = GamePlayManager::inst;
    change_from_y_ = m && m->playerController ? m->playerController->object()->position().y : 0.0f;
}

// Only watches, apart from the one choice of vehicle; it sends no touches or keys.
void Autopilot::after_frame() {
    if (!vehicle_chosen_ && options_.vehicle >= 0) {
        // After the first frame, as the player would choose in the shop before pressing Play.
        vehicle_chosen_ = true;
        std::string error;
        if (!drive_vehicle(options_.vehicle, &error)) eng::Log::error(error);
    }
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    if (!pc) return;
    eng::Object* me = pc->object();
    eng::Vec3 p = me->position();

    // Infinite values count as well as NaN, in the player's position and velocity and in the
    // traffic's positions. A frame adds one however many values are bad.
    bool nan = !finite(p);
    if (Car* c = pc->car.get(); c && c->rb) {
        eng::Vec2 v = c->rb->velocity();
        nan |= !std::isfinite(v.x) || !std::isfinite(v.y);
    }
    if (eng::Object* traffic = m->trafficContainer.get())
        for (int i = 0; i < traffic->child_count() && !nan; ++i) nan |= !finite(traffic->child(i)->position());
    if (nan) ++nan_frames_;
    if (me->active_in_hierarchy()) furthest_ = std::max(furthest_, p.y);

    // The crash flag stays up over several frames while the car may still move; crash_noted_ keeps
    // the first position.
    if (in_run_ && segment_open_ && pc->isDirty && !crash_noted_) {
        crash_noted_ = true; // where the car was when it hit: the run's distance ends here
        crash_y_ = p.y;
    }
    if (in_run_) {
        const int32_t* held = coin_read_.as_int();
        int coin = held ? *held : 0;
        // In 64 bits: a balance near the ends of the range would overflow the difference in 32.
        if (coin > last_coin_) {
            int64_t sum = int64_t{run_.coins} + (int64_t{coin} - last_coin_);
            run_.coins = static_cast<int>(std::min<int64_t>(sum, INT32_MAX));
        }
        last_coin_ = coin;
    }

    // A lane change: asked for, under way (the controller steers), over (it has let go, in the lane).
    if (change_pending_) {
        if (pc->isDirty || !pc->is_active_and_enabled()) {
            change_pending_ = false; // the crash ended it
        } else if (pc->laneSwitching) {
            change_switching_ = true;
        } else if (change_switching_) {
            change_pending_ = false;
            double took = game_.scene().time().unscaled_time - change_started_;
            ++settled_;
            longest_settle_ = std::max(longest_settle_, took);
            // Judged by where the change was asked for, not where it ended.
            if (change_from_y_ >= kFar) {
                ++settled_far_;
                longest_settle_far_ = std::max(longest_settle_far_, took);
            }
            // Such a change is in settled_ as well, so the two counts overlap.
            if (std::fabs(p.x - static_cast<float>(pc->targetLane)) > kSettleBand) ++off_centre_;
        }
    }
}

namespace {

// Initialising this constant is what registers the dump section and the command; its value is not
// read.
[[maybe_unused]] const bool registered = [] {
    add_dump_section("autopilot", [](Game&) {
        nlohmann::json out = nlohmann::json::object();
        if (Autopilot* a = Autopilot::live())
            for (auto& [k, v] : a->stats()) out[k] = figure_json(v);
        return out;
    });
    ScriptCommands::add("expect-autopilot", "expect-autopilot KEY OP NUMBER", [](ScriptContext& c) {
        auto& w = c.line.words;
        Autopilot* a = Autopilot::live();
        if (!a) {
            c.error = "no autopilot (run with --autopilot)";
            return;
        }
        // The command's own name is the first word, as in: expect-autopilot revives <= 2.
        if (w.size() != 4) {
            c.error = "wrong number of words";
            return;
        }
        auto all = a->stats();
        auto it = all.find(w[1]);
        eng::Arg want;
        if (it == all.end()) {
            c.error = "no autopilot figure '" + w[1] + "'";
            return;
        }
        if (!parse_literal(w[3], want) || (!std::holds_alternative<int>(want) && !std::holds_alternative<float>(want))) {
            c.error = "expected a number, got '" + w[3] + "'";
            return;
        }
        double x = it->second;
        double y = std::holds_alternative<int>(want) ? std::get<int>(want) : std::get<float>(want);
        const std::string& op = w[2];
        // Stays empty for an operator not listed, which tells a misspelt comparison from one that
        // came out false.
        std::optional<bool> ok;
        if (op == "==") ok = x == y;
        else if (op == "!=") ok = x != y;
        else if (op == "<") ok = x < y;
        else if (op == "<=") ok = x <= y;
        else if (op == ">") ok = x > y;
        else if (op == ">=") ok = x >= y;
        if (!ok) c.error = "unknown comparison '" + op + "' (==, !=, <, <=, >, >=)";
        else if (!*ok) c.error = "expectation failed: autopilot " + w[1] + " is " + std::to_string(x) + ", not " + op + " " + w[3];
    });
    return true;
}();

} // namespace
} // namespace swerve
