#include "tools/simulate.h"

#include "app/autopilot.h"
#include "app/replay.h"
#include "driving/Car.h"
#include "driving/Pickup.h"
#include "driving/PlayerController.h"
#include "driving/TrafficSpawner.h"
#include "engine/files.h"
#include "engine/handle.h"
#include "engine/json_fields.h"
#include "engine/json_file.h"
#include "engine/log.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "flow/Missions.h"
#include "flow/NearMiss.h"
#include "scene_utils/Util_Spawner.h"
#include "tools/fairness.h"
#include "tools/report_charts.h"
#include "tools/worker_pool.h"
#include "tools/worker_run.h"
#include "values/value_reads.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <sstream>

namespace swerve {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Figures are kept at fixed places, so a record read back from a shard is the same number again.
double places(double v, int n) {
    double scale = std::pow(10.0, n);
    return std::round(v * scale) / scale;
}

uint64_t fnv1a(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ull) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// A level file's bytes for the digest, at most `cap` of them; what cannot be read (missing, too large,
// a pipe someone named like a scene) counts as empty, as a missing file always has.
std::string read_all(const fs::path& p, size_t cap) {
    std::string text, error;
    return eng::read_file_bounded(p.string(), cap, &text, &error) ? text : std::string();
}

const char* lane_name(int lane) {
    static const char* names[] = {"left", "middle", "right"};
    return names[std::clamp(lane, -1, 1) + 1];
}

uint64_t key_of(const eng::Object* o) { return (uint64_t(o->handle_slot()) << 32) | o->handle_generation(); }

bool alive(uint64_t key) {
    return eng::HandleTable::lookup(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key & 0xffffffffu)) != nullptr;
}

// The difficulty step the spawner's term stands at: steps walk it from 0 by its delta within its
// bounds, as More_Difficulty does, so the step is where that walk meets the term.
int step_of(const Util_Spawner& sp) {
    float a = 0;
    int nearest = 0;
    float best = 1e30f;
    for (int k = 0; k < 10000; ++k) {
        if (a == sp.difficulty_Adder) return k;
        if (std::fabs(a - sp.difficulty_Adder) < best) {
            best = std::fabs(a - sp.difficulty_Adder);
            nearest = k;
        }
        float next = a - sp.difficulty_Delta;
        next = next < sp.difficulty_Min ? sp.difficulty_Min : (next > sp.difficulty_Max ? sp.difficulty_Max : next);
        if (next == a) break;
        a = next;
    }
    return nearest;
}

// The road theme at `y`: the one placed furthest up the road at or below it; the opening section
// before the first counts as theme 0.
int theme_of(const GamePlayManager& m, float y) {
    int theme = 0;
    float at = -1e30f;
    for (size_t i = 0; i < m.themes.size(); ++i) {
        const eng::Object* t = m.themes[i].get();
        if (!t) continue;
        float ty = t->position().y;
        if (ty <= y && ty > at) {
            at = ty;
            theme = static_cast<int>(i);
        }
    }
    return theme;
}

// Watches the road beside the bot, reading only: which shape each traffic car came from, the shapes
// placed, the gems picked up, the road themes passed, and, at each crash, what was hit where and when.
class CrashWatch {
public:
    // `now`: the scene's scaled time after the frame.
    void after_frame(float now) {
        GamePlayManager* m = GamePlayManager::inst;
        if (!m) return;
        int gem = values::read_int(GameManager::GV_GEM);
        if (last_gem_ >= 0 && gem > last_gem_) gems += gem - last_gem_;
        last_gem_ = gem;
        // Coins by where they came from, kept for the life as well as the run; a fall in the balance is
        // a revive paid for (the only thing a run spends on).
        int pickups = static_cast<int>(Pickup::coinsTotal - pickups_at_);
        int near = static_cast<int>(NearMiss::totalCoins - near_at_);
        int missions = static_cast<int>(Missions::sessionCoins - missions_at_);
        pickups_at_ = Pickup::coinsTotal;
        near_at_ = NearMiss::totalCoins;
        missions_at_ = Missions::sessionCoins;
        coins.pickups += pickups;
        coins.nearMisses += near;
        coins.missions += missions;
        life_coins_ += pickups + near + missions;
        int coin = values::read_int(GameManager::GV_COIN);
        if (last_coin_ >= 0) {
            int change = coin - last_coin_ - (pickups + near + missions);
            if (change < 0) revive_coins -= change;
        }
        last_coin_ = coin;
        eng::Object* traffic = m->trafficContainer.get();
        if (!traffic) return;
        // A shape is a TrafficSpawner copied under the traffic: its cars appear at its first frame, when
        // it goes. So new cars belong to the nearest shape seen a frame before (or now).
        std::vector<Placed> shapes;
        for (int i = 0; i < traffic->child_count(); ++i) {
            eng::Object* o = traffic->child(i);
            if (!o->get_component<TrafficSpawner>()) continue;
            auto [it, fresh] = placed_.emplace(key_of(o), last_placed_);
            if (fresh) {
                ++spawnsByShape[o->name()];
                last_placed_ = o->name();
            }
            shapes.push_back({o->name(), o->position().y, it->second});
        }
        std::vector<Placed> candidates = shapes_;
        candidates.insert(candidates.end(), shapes.begin(), shapes.end());
        for (int i = 0; i < traffic->child_count(); ++i) {
            eng::Object* o = traffic->child(i);
            if (!o->get_component<Car>()) continue;
            uint64_t key = key_of(o);
            if (shape_of_.count(key)) continue;
            std::pair<std::string, std::string> shape{"unknown", ""};
            float best = 1e30f;
            for (auto& c : candidates)
                if (std::fabs(o->position().y - c.y) < best) {
                    best = std::fabs(o->position().y - c.y);
                    shape = {c.name, c.before};
                }
            shape_of_.emplace(key, shape);
        }
        shapes_ = std::move(shapes);
        if (++frames_ % 600 == 0) {
            for (auto it = shape_of_.begin(); it != shape_of_.end();) it = alive(it->first) ? std::next(it) : shape_of_.erase(it);
            for (auto it = placed_.begin(); it != placed_.end();) it = alive(it->first) ? std::next(it) : placed_.erase(it);
        }

        PlayerController* pc = m->playerController.get();
        bool dirty = pc && pc->isDirty;
        if (pc) {
            // A life starts in the theme where the car is; each theme it drives into after that counts.
            int theme = theme_of(*m, pc->object()->position().y);
            if (!dirty && dirty_) {
                theme_ = theme;
                themes_seen_ = 1;
            } else if (!dirty && theme != theme_) {
                if (theme_ >= 0) ++themes_seen_;
                theme_ = theme;
            }
        }
        if (dirty && !dirty_) {
            SimCrash c;
            std::string before;
            c.life = now - m->startingTime;
            c.theme = std::max(0, theme_);
            c.themesSeen = themes_seen_;
            eng::Vec3 p = pc->object()->position();
            c.lane = lane_name(eng::round_to_int(p.x));
            c.shape = "unknown";
            float best = 1e30f;
            for (int i = 0; i < traffic->child_count(); ++i) {
                eng::Object* o = traffic->child(i);
                if (!o->get_component<Car>() || !o->active_in_hierarchy()) continue;
                eng::Vec3 q = o->position();
                float d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
                if (d < best) {
                    best = d;
                    auto it = shape_of_.find(key_of(o));
                    c.shape = it == shape_of_.end() ? "unknown" : it->second.first;
                    before = it == shape_of_.end() ? "" : it->second.second;
                }
            }
            if (!m->spawners.empty() && m->spawners[0]) c.step = step_of(*m->spawners[0].get());
            c.after = before;
            c.speed = speed_; // as the frame before the hit left it: the hit itself takes speed off
            c.coins = life_coins_;
            life_coins_ = 0;
            vehicle = vehicle_of(*m, *pc);
            crashes.push_back(std::move(c));
        }
        if (!dirty && pc && pc->car) speed_ = pc->car->velocity.y;
        dirty_ = dirty;
    }

    std::vector<SimCrash> crashes;
    std::map<std::string, int> spawnsByShape;
    int gems = 0;
    SimCoins coins;
    int revive_coins = 0;

    int vehicle = -1; // the vehicle the player drove at the last crash

private:
    // The vehicle the player drives: its template's object bears the name.
    static int vehicle_of(const GamePlayManager& m, const PlayerController& pc) {
        for (size_t i = 0; i < m.vehicles.size(); ++i)
            if (m.vehicles[i] && m.vehicles[i]->data->value("name", "") == pc.object()->name()) return static_cast<int>(i);
        return -1;
    }

    struct Placed {
        std::string name;
        float y = 0;
        std::string before; // the shape placed just before it
    };
    std::map<uint64_t, std::pair<std::string, std::string>> shape_of_; // a car's shape and the one before that
    std::string last_placed_;
    std::map<uint64_t, std::string> placed_; // the shapes counted, each with the one placed before it
    float speed_ = 0;
    int theme_ = -1;
    int themes_seen_ = 1;
    std::vector<Placed> shapes_;
    bool dirty_ = false;
    int last_gem_ = -1;
    int last_coin_ = -1;
    int life_coins_ = 0; // earned since the life began
    // The process's coin books when the run began (a worker plays one run, but they start before it).
    int64_t pickups_at_ = Pickup::coinsTotal, near_at_ = NearMiss::totalCoins, missions_at_ = Missions::sessionCoins;
    long frames_ = 0;
};

// A run as its record keeps it: what the summary is made of must be what a shard's file gives back.
SimRun as_kept(SimRun r) {
    r.length = places(r.length, 2);
    r.score = places(r.score, 0);
    r.distance = places(r.distance, 1);
    r.openLife = r.finished ? 0 : places(r.openLife, 2);
    for (auto& c : r.crashes) c.life = places(c.life, 2);
    return r;
}

json run_json(const SimRun& run) {
    SimRun r = as_kept(run);
    json crashes = json::array();
    for (auto& c : r.crashes)
        crashes.push_back({{"shape", c.shape}, {"step", c.step}, {"lane", c.lane}, {"life", c.life}, {"theme", c.theme},
                           {"themesSeen", c.themesSeen}, {"after", c.after}, {"boost", c.boost}, {"avoidable", c.avoidable},
                           {"coins", c.coins}});
    json j = {{"seed", r.seed},  {"finished", r.finished}, {"length", r.length},   {"score", r.score},
              {"distance", r.distance}, {"coins", r.coins}, {"gems", r.gems}, {"revives", r.revives},
              {"nearMisses", r.nearMisses}, {"missionsDone", r.missionsDone},
              {"coinsBySource", {{"pickups", r.coinsBySource.pickups}, {"nearMisses", r.coinsBySource.nearMisses},
                                 {"missions", r.coinsBySource.missions}}},
              {"reviveCoins", r.reviveCoins},
              {"crashes", crashes}, {"spawnsByShape", r.spawnsByShape}};
    if (!r.finished) j["openLife"] = r.openLife;
    return j;
}

// A run read back from a shard: every field of its kind and within what a run can hold, so that the
// summary's sums and the crash tables stay bounded whatever a file says.
bool run_from_json(const json& j, SimRun& r, const std::string& where, std::string* error) {
    eng::JsonFields f(j, where);
    r.seed = f.whole("seed", 0, UINT64_MAX);
    r.finished = f.boolean("finished");
    r.length = f.number("length", 0, kMaxRunSeconds);
    r.score = f.number("score", 0, kMaxRunFigure);
    r.distance = f.number("distance", -kMaxRunFigure, kMaxRunFigure);
    r.coins = static_cast<int>(f.integer("coins", 0, kMaxRunCount));
    r.gems = static_cast<int>(f.integer("gems", 0, kMaxRunCount));
    r.revives = static_cast<int>(f.integer("revives", 0, kMaxRunCount));
    // Reports made before near misses and missions were counted have none.
    r.nearMisses = f.has("nearMisses") ? static_cast<int>(f.integer("nearMisses", 0, kMaxRunCount)) : 0;
    r.missionsDone = f.has("missionsDone") ? static_cast<int>(f.integer("missionsDone", 0, kMaxRunCount)) : 0;
    // Reports made before coins were told apart by source have none.
    r.reviveCoins = f.has("reviveCoins") ? static_cast<int>(f.integer("reviveCoins", 0, kMaxRunCount)) : 0;
    if (f.ok() && f.has("coinsBySource")) {
        const json* by = f.object("coinsBySource");
        if (by) {
            eng::JsonFields b(*by, where + ": coinsBySource");
            r.coinsBySource = {static_cast<int>(b.integer("pickups", 0, kMaxRunCount)),
                               static_cast<int>(b.integer("nearMisses", 0, kMaxRunCount)),
                               static_cast<int>(b.integer("missions", 0, kMaxRunCount))};
            if (!b.ok()) {
                *error = b.problem();
                return false;
            }
        }
    }
    const json* crashes = f.array("crashes", kMaxRunCrashes);
    const json* spawns = f.object("spawnsByShape");
    // A life lasts no longer than its run (both kept to 0.01 s).
    if (f.ok() && !r.finished) r.openLife = f.number("openLife", 0, r.length + 0.01);
    if (f.ok() && spawns->size() > kMaxRunShapes) {
        *error = where + ": \"spawnsByShape\" names " + std::to_string(spawns->size()) + " shapes, more than " +
                 std::to_string(kMaxRunShapes);
        return false;
    }
    if (!f.ok()) {
        *error = f.problem();
        return false;
    }
    for (size_t i = 0; i < crashes->size(); ++i) {
        eng::JsonFields c((*crashes)[i], where + ": crashes[" + std::to_string(i) + "]");
        SimCrash x{c.text("shape", kMaxNameBytes), static_cast<int>(c.integer("step", 0, kMaxDifficultyStep)),
                   c.text("lane", kMaxNameBytes), c.number("life", 0, r.length + 0.01),
                   static_cast<int>(c.integer("theme", 0, kMaxTheme)),
                   static_cast<int>(c.integer("themesSeen", 0, kMaxRunCount)), c.text("after", kMaxNameBytes),
                   c.boolean("boost"), c.boolean("avoidable")};
        x.coins = c.has("coins") ? static_cast<int>(c.integer("coins", 0, kMaxRunCount)) : 0;
        if (c.ok() && x.lane != "left" && x.lane != "middle" && x.lane != "right") {
            *error = where + ": crashes[" + std::to_string(i) + "]: \"lane\" must be left, middle or right, not " +
                     json(x.lane).dump();
            return false;
        }
        if (!c.ok()) {
            *error = c.problem();
            return false;
        }
        r.crashes.push_back(std::move(x));
    }
    for (auto& [shape, n] : spawns->items()) {
        if (shape.size() > kMaxNameBytes || !n.is_number_integer() || n.get<int64_t>() < 0 || n.get<int64_t>() > kMaxRunCount) {
            *error = where + ": \"spawnsByShape\": " + json(shape.substr(0, 40)).dump() +
                     " must be a whole number from 0 to " + std::to_string(kMaxRunCount) + ", not " +
                     eng::JsonFields::describe(n);
            return false;
        }
        r.spawnsByShape[shape] = static_cast<int>(n.get<int64_t>());
    }
    return true;
}

double per_minute(double n, double seconds) { return seconds > 0 ? n * 60 / seconds : 0; }

json distribution(std::vector<double> v, const char* unit, bool whole) {
    json d{{"unit", unit}};
    Histogram h = histogram_of(v, whole);
    d["histogram"] = {{"from", places(h.from, 3)}, {"width", places(h.width, 3)}, {"counts", h.counts}};
    if (v.empty()) return d;
    std::sort(v.begin(), v.end());
    double mean = 0, sd = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    for (double x : v) sd += (x - mean) * (x - mean);
    sd = std::sqrt(sd / static_cast<double>(v.size()));
    auto rank = [&](double p) { // the nearest-rank percentile
        size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
        return v[std::clamp<size_t>(k, 1, v.size()) - 1];
    };
    d["mean"] = places(mean, 3);
    d["sd"] = places(sd, 3);
    d["min"] = places(v.front(), 3);
    d["p10"] = places(rank(0.1), 3);
    d["median"] = places(rank(0.5), 3);
    d["p90"] = places(rank(0.9), 3);
    d["max"] = places(v.back(), 3);
    return d;
}

struct Figure {
    const char* key;
    const char* unit;
    const char* title;
    const char* axis;
    bool whole;
};

const Figure kFigures[] = {
    {"length", "s", "Run length", "run length (s of driving, revives included)", false},
    {"score", "points", "Score", "score (points)", true},
    {"coinsPerMinute", "coins/min", "Coins per minute", "coins picked up per minute of driving", false},
    {"gemsPerMinute", "gems/min", "Gems per minute", "gems picked up per minute of driving", false},
    {"revives", "revives", "Revives used", "revives used in the run", true},
};

std::vector<double> values_of(const SimReport& r, const std::string& key) {
    std::vector<double> out;
    for (auto& kept : r.runs) {
        SimRun run = as_kept(kept);
        if (key == "length") out.push_back(run.length);
        else if (key == "score") out.push_back(run.score);
        else if (key == "coinsPerMinute") out.push_back(places(per_minute(run.coins, run.length), 3));
        else if (key == "gemsPerMinute") out.push_back(places(per_minute(run.gems, run.length), 3));
        else out.push_back(run.revives);
    }
    return out;
}

// Every life of every run: how long it lasted and whether a crash ended it (else the run was cut short).
struct Life {
    double length = 0;
    bool crashed = true;
};

std::vector<Life> lives_of(const SimReport& r) {
    std::vector<Life> out;
    for (auto& kept : r.runs) {
        SimRun run = as_kept(kept);
        for (auto& c : run.crashes) out.push_back({c.life, true});
        if (!run.finished) out.push_back({run.openLife, false});
    }
    return out;
}

double share(double n, double of) { return of > 0 ? places(n / of, 4) : 0; }

// The hazard of a life's 5-second steps: lives still driving at each step's start, the crashes in it,
// and their ratio; then the figures the level is tuned to.
json hazard_json(const std::vector<Life>& lives) {
    size_t steps = 0;
    for (auto& l : lives) steps = std::max(steps, static_cast<size_t>(std::floor(l.length / kHazardStep)) + 1);
    // Each life counted once, in the step it ended in; the lives still driving at a step are those that
    // ended in it or later. (Lives times steps would make a shard's one long life cost every life a pass.)
    std::vector<int> ended(steps, 0), crashed(steps, 0);
    for (auto& l : lives) {
        size_t k = static_cast<size_t>(std::floor(l.length / kHazardStep));
        while (k > 0 && kHazardStep * static_cast<double>(k) > l.length) --k;
        while (k + 1 < steps && kHazardStep * static_cast<double>(k + 1) <= l.length) ++k;
        ++ended[k];
        if (l.crashed) ++crashed[k];
    }
    json list = json::array();
    std::vector<double> ratio(steps, 0);
    std::vector<int> driving(steps, 0);
    for (size_t k = steps, at = 0; k-- > 0;) {
        at += static_cast<size_t>(ended[k]);
        driving[k] = static_cast<int>(at);
    }
    for (size_t k = 0; k < steps; ++k) {
        double from = kHazardStep * static_cast<double>(k);
        ratio[k] = share(crashed[k], driving[k]);
        list.push_back({{"from", from}, {"lives", driving[k]}, {"crashes", crashed[k]}, {"ratio", ratio[k]}});
    }
    // The steps from `from` s up to `to` s that some life reached: the largest ratio, or their mean.
    auto over = [&](double from, double to, bool mean) {
        double sum = 0, top = 0;
        int n = 0;
        for (size_t k = 0; k < steps; ++k) {
            double at = kHazardStep * static_cast<double>(k);
            if (at < from || at + kHazardStep > to || driving[k] == 0) continue;
            sum += ratio[k];
            top = std::max(top, ratio[k]);
            ++n;
        }
        return places(mean ? (n ? sum / n : 0) : top, 4);
    };
    return {{"step", kHazardStep},
            {"unit", "s"},
            {"steps", list},
            {"worstFirst30s", over(0, 30, false)},
            {"mean10to30s", over(10, 30, true)},
            {"mean90to150s", over(90, 150, true)}};
}

// What the level is: its scene files, settings and frame length, so that shards of different levels
// refuse to merge.
std::string level_digest(const Options& o) {
    std::string root = o.data_root.empty() ? fs::path(o.scene_file).parent_path().parent_path().string() : o.data_root;
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(fs::path(root) / "scenes", ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    uint64_t h = fnv1a(fs::path(o.scene_file).filename().string());
    if (fs::path(o.scene_file).parent_path() != fs::path(root) / "scenes") h = fnv1a(read_all(o.scene_file, eng::kMaxSceneBytes), h);
    for (auto& f : files) h = fnv1a(f.filename().string() + "\n" + read_all(f, eng::kMaxSceneBytes), h);
    h = fnv1a(read_all(o.settings_file, eng::kMaxSettingsBytes), h);
    std::string local = o.settings_file.substr(0, o.settings_file.rfind('.')) + ".local.json";
    h = fnv1a(read_all(local, eng::kMaxSettingsBytes), h);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%016" PRIx64 " frame %a", h, static_cast<double>(o.frame_seconds));
    return buf;
}

// The worker: one run of the bot on one seed, its record sent back as one JSON line.
[[noreturn]] void play_seed(const Options& o, const AutopilotOptions& driver, int fd) {
    AutopilotOptions p;
    p.enabled = true;
    p.runs = 1;
    p.revive = true; // a player takes the revives offered; their number is one of the figures
    p.header = false;
    p.bot = driver.bot;
    p.vehicle = driver.vehicle;
    CrashWatch watch;
    const int64_t nearBefore = NearMiss::total, missionsBefore = Missions::sessionDone;
    double seconds = o.seconds >= 0 ? o.seconds : kSimulatedRunLimit;
    long limit = o.frames >= 0 ? o.frames : std::lround(seconds / o.frame_seconds);
    worker_run(o, p, limit, fd, [&](Game& game) { watch.after_frame(game.scene().time().time); },
               [&](Game& game, const Autopilot& bot, long frame) {
        SimRun r;
        r.seed = o.seed;
        Autopilot::Books books = bot.books();
        if (!books.runs.empty()) {
            const Autopilot::Run& run = books.runs.front();
            r.length = run.length;
            r.score = run.score;
            r.distance = run.distance;
            r.coins = run.coins;
            r.revives = run.revives;
        } else {
            r.finished = false;
            r.length = static_cast<double>(frame) * o.frame_seconds;
            r.score = values::read_float(GameManager::GV_SCORE);
            r.distance = books.furthest;
            r.revives = books.revives;
            GamePlayManager* m = GamePlayManager::inst;
            PlayerController* pc = m ? m->playerController.get() : nullptr;
            if (m && m->isPlaying && pc && !pc->isDirty) r.openLife = game.scene().time().time - m->startingTime;
        }
        r.gems = watch.gems;
        r.crashes = watch.crashes;
        r.spawnsByShape = watch.spawnsByShape;
        r.coinsBySource = watch.coins;
        r.reviveCoins = watch.revive_coins;
        if (!r.finished) r.coins = watch.coins.total();
        r.nearMisses = static_cast<int>(NearMiss::total - nearBefore);
        r.missionsDone = static_cast<int>(Missions::sessionDone - missionsBefore);
        // Beside the record, what the parent needs to judge the crashes: the vehicle and each crash's speed.
        json speeds = json::array();
        for (auto& c : r.crashes) speeds.push_back(c.speed);
        return json{{"run", run_json(r)}, {"vehicle", watch.vehicle}, {"speeds", speeds}}.dump();
    });
}

std::string seconds_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", v);
    return buf;
}

void print_summary(std::FILE* out, const SimReport& r, const std::string& dir) {
    json j = report_json(r);
    const json& s = j["summary"];
    std::fprintf(out, "%zu runs: run length median %s (%s to %s), score median %.0f, coins %.1f a minute, gems %.2f a minute, "
                      "revives %.2f a run\n",
                 r.runs.size(), seconds_text(s["length"].value("median", 0.0)).c_str(),
                 seconds_text(s["length"].value("min", 0.0)).c_str(), seconds_text(s["length"].value("max", 0.0)).c_str(),
                 s["score"].value("median", 0.0), s["coinsPerMinute"].value("mean", 0.0),
                 s["gemsPerMinute"].value("mean", 0.0), s["revives"].value("mean", 0.0));
    const json& causes = j["crashes"]["causes"];
    if (!causes.empty())
        std::fprintf(out, "%d crashes; the most common: %s at step %d in the %s lane (%d)\n",
                     j["crashes"]["total"].get<int>(), causes[0]["shape"].get<std::string>().c_str(),
                     causes[0]["step"].get<int>(), causes[0]["lane"].get<std::string>().c_str(),
                     causes[0]["count"].get<int>());
    const json& fl = s["firstLife"];
    const json& hz = s["hazard"];
    std::fprintf(out, "first life: median %s, p10 %s; %.0f %% reach the second road theme; crashes a 5 s step of a life: at most "
                      "%.1f %% in the first 30 s, %.1f %% over 10 to 30 s, %.1f %% over 90 to 150 s\n",
                 seconds_text(fl.value("median", 0.0)).c_str(), seconds_text(fl.value("p10", 0.0)).c_str(),
                 100 * fl.value("secondTheme", 0.0), 100 * hz.value("worstFirst30s", 0.0), 100 * hz.value("mean10to30s", 0.0),
                 100 * hz.value("mean90to150s", 0.0));
    const json& cl = s["coinsPerLife"];
    const json& src = cl["bySource"];
    std::fprintf(out, "coins a life: median %.0f, mean %.1f (pickups %.1f, near misses %.1f, missions %.1f); a revive took %.0f "
                      "coins on average\n",
                 cl.value("median", 0.0), cl.value("mean", 0.0), src.value("pickups", 0.0), src.value("nearMisses", 0.0),
                 src.value("missions", 0.0), cl.value("revivePaid", 0.0));
    if (!causes.empty()) {
        std::string worst;
        double top = -1;
        for (auto& [shape, x] : j["crashes"]["shapes"].items())
            if (x["ratio"].get<double>() > top) {
                top = x["ratio"].get<double>();
                worst = shape;
            }
        std::fprintf(out, "crashes against traffic placed: at most %.2f times a shape's share (%s); %.0f %% in the middle lane\n", top,
                     worst.c_str(), 100 * j["crashes"].value("middleShare", 0.0));
    }
    std::fprintf(out, "report: %s/report.json\n", dir.c_str());
    std::fflush(out);
}

} // namespace

json report_json(const SimReport& r) {
    json j;
    j["format"] = kReportFormat;
    j["build"] = r.build;
    j["level"] = r.level;
    // Who drove what, said only when it is not the default, so that the default's report reads as it did.
    if (r.bot != BotKind::Expert) j["bot"] = bot_name(r.bot);
    if (r.vehicle >= 0) j["vehicle"] = r.vehicle;
    json runs = json::array();
    int unfinished = 0;
    for (auto& run : r.runs) {
        runs.push_back(run_json(run));
        if (!run.finished) ++unfinished;
    }
    j["runs"] = runs;
    json summary{{"runs", r.runs.size()}, {"unfinished", unfinished}};
    for (const Figure& f : kFigures) summary[f.key] = distribution(values_of(r, f.key), f.unit, f.whole);
    // The first life of each run, and how many of them get as far as the second road theme (a run cut
    // short in its first life drove on for the whole limit and counts as getting there).
    std::vector<double> first;
    int second_theme = 0;
    for (auto& kept : r.runs) {
        SimRun run = as_kept(kept);
        if (!run.crashes.empty()) {
            first.push_back(run.crashes.front().life);
            if (run.crashes.front().themesSeen >= 2) ++second_theme;
        } else if (!run.finished) {
            first.push_back(run.openLife);
            ++second_theme;
        }
    }
    summary["firstLife"] = distribution(first, "s", false);
    summary["firstLife"]["secondTheme"] = share(second_theme, static_cast<double>(first.size()));
    summary["hazard"] = hazard_json(lives_of(r));
    // What a life earns, against what a revive costs: each life that a crash ended, and the mean by
    // source over every life (a run cut short counts the life still driving).
    std::vector<double> earned;
    double lives = 0, pickups = 0, near = 0, missions = 0, spent = 0, paid_revives = 0;
    for (auto& run : r.runs) {
        for (auto& c : run.crashes) earned.push_back(c.coins);
        lives += static_cast<double>(run.crashes.size()) + (run.finished ? 0 : 1);
        pickups += run.coinsBySource.pickups;
        near += run.coinsBySource.nearMisses;
        missions += run.coinsBySource.missions;
        spent += run.reviveCoins;
        paid_revives += run.revives;
    }
    json per_life = distribution(earned, "coins", true);
    auto mean_of = [](double sum, double n) { return n > 0 ? places(sum / n, 2) : 0.0; };
    per_life["bySource"] = {{"pickups", mean_of(pickups, lives)}, {"nearMisses", mean_of(near, lives)},
                            {"missions", mean_of(missions, lives)}};
    per_life["revivePaid"] = mean_of(spent, paid_revives);
    summary["coinsPerLife"] = per_life;
    j["summary"] = summary;

    std::map<std::string, int> by_shape, by_lane{{"left", 0}, {"middle", 0}, {"right", 0}};
    std::vector<int> by_step;
    std::map<std::tuple<std::string, int, std::string>, int> causes;
    int total = 0, avoidable = 0;
    for (auto& run : r.runs)
        for (auto& c : run.crashes) {
            ++total;
            if (c.avoidable) ++avoidable;
            ++by_shape[c.shape];
            ++by_lane[c.lane];
            if (by_step.size() <= static_cast<size_t>(std::max(0, c.step))) by_step.resize(static_cast<size_t>(std::max(0, c.step)) + 1);
            ++by_step[static_cast<size_t>(std::max(0, c.step))];
            ++causes[{c.shape, c.step, c.lane}];
        }
    std::vector<std::pair<std::tuple<std::string, int, std::string>, int>> ranked(causes.begin(), causes.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.second > b.second; });
    json cause_list = json::array();
    for (auto& [k, n] : ranked)
        cause_list.push_back({{"shape", std::get<0>(k)}, {"step", std::get<1>(k)}, {"lane", std::get<2>(k)}, {"count", n}});
    // Each shape's share of the crashes against its share of the traffic placed.
    std::map<std::string, int> spawns;
    int placed = 0;
    for (auto& run : r.runs)
        for (auto& [shape, n] : run.spawnsByShape) {
            spawns[shape] += n;
            placed += n;
        }
    json shapes = json::object();
    double worst = 0;
    for (auto& [shape, n] : spawns) {
        int c = by_shape.count(shape) ? by_shape[shape] : 0;
        double cs = share(c, total), ss = share(n, placed), ratio = ss > 0 ? places(cs / ss, 3) : 0;
        shapes[shape] = {{"crashes", c}, {"spawns", n}, {"crashShare", cs}, {"spawnShare", ss}, {"ratio", ratio}};
        worst = std::max(worst, ratio);
    }
    j["crashes"] = {{"total", total},          {"byShape", by_shape}, {"byLane", by_lane},
                    {"byStep", by_step},       {"causes", cause_list}, {"shapes", shapes},
                    {"worstShapeRatio", worst}, {"middleShare", share(by_lane["middle"], total)},
                    {"avoidable", avoidable},  {"unavoidableShare", share(total - avoidable, total)}};
    return j;
}

bool report_from_json(const json& j, SimReport& out, std::string* error) {
    eng::JsonFields f(j, "the report");
    if (f.ok() && (!j.contains("format") || j["format"] != kReportFormat)) {
        *error = "not a report of format " + std::to_string(kReportFormat);
        return false;
    }
    SimReport r;
    r.build = f.text("build", kMaxNameBytes);
    r.level = f.text("level", kMaxNameBytes);
    // Reports made before the bot and the vehicle were named were the expert's, on the first vehicle.
    std::string bot = f.has("bot") ? f.text("bot", kMaxNameBytes) : std::string("expert");
    r.vehicle = f.has("vehicle") ? static_cast<int>(f.integer("vehicle", -1, kMaxVehicle)) : -1;
    const json* runs = f.array("runs", kMaxReportRuns);
    if (f.ok() && bot != "expert" && bot != "human") {
        *error = "a report of an unknown bot '" + bot.substr(0, 40) + "'";
        return false;
    }
    r.bot = bot == "human" ? BotKind::Human : BotKind::Expert;
    if (!f.ok()) {
        *error = f.problem();
        return false;
    }
    r.runs.reserve(runs->size());
    for (size_t i = 0; i < runs->size(); ++i) {
        SimRun x;
        if (!run_from_json((*runs)[i], x, "runs[" + std::to_string(i) + "]", error)) return false;
        r.runs.push_back(std::move(x));
    }
    out = std::move(r);
    return true;
}

bool merge_reports(const std::vector<SimReport>& shards, SimReport& out, std::string* error) {
    SimReport m;
    uint64_t crashes = 0, placed = 0;
    for (size_t i = 0; i < shards.size(); ++i) {
        const SimReport& s = shards[i];
        if (i == 0) {
            m.build = s.build;
            m.level = s.level;
            m.bot = s.bot;
            m.vehicle = s.vehicle;
        } else if (s.build != m.build) {
            *error = "shard " + std::to_string(i + 1) + " was made by swerve " + s.build + ", the first by " + m.build;
            return false;
        } else if (s.level != m.level) {
            *error = "shard " + std::to_string(i + 1) + " played another level or settings than the first";
            return false;
        } else if (s.bot != m.bot || s.vehicle != m.vehicle) {
            *error = "shard " + std::to_string(i + 1) + " was driven by another bot or vehicle than the first";
            return false;
        }
        // Counted before anything is joined: the totals the report adds up stay within an int.
        if (s.runs.size() > kMaxReportRuns - m.runs.size()) {
            *error = "the shards hold more than " + std::to_string(kMaxReportRuns) + " runs together";
            return false;
        }
        for (auto& run : s.runs) {
            crashes += run.crashes.size();
            for (auto& [shape, n] : run.spawnsByShape) placed += static_cast<uint64_t>(n);
        }
        if (crashes > kMaxReportCrashes) {
            *error = "the shards hold more than " + std::to_string(kMaxReportCrashes) + " crashes together";
            return false;
        }
        if (placed > kMaxReportCrashes) {
            *error = "the shards place more than " + std::to_string(kMaxReportCrashes) + " traffic shapes together";
            return false;
        }
        m.runs.insert(m.runs.end(), s.runs.begin(), s.runs.end());
    }
    std::stable_sort(m.runs.begin(), m.runs.end(), [](const SimRun& a, const SimRun& b) { return a.seed < b.seed; });
    for (size_t i = 1; i < m.runs.size(); ++i)
        if (m.runs[i].seed == m.runs[i - 1].seed) {
            *error = "seed " + std::to_string(m.runs[i].seed) + " is in two shards";
            return false;
        }
    out = std::move(m);
    return true;
}

bool write_report(const std::string& dir, const SimReport& r, std::string* error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        *error = "--report " + dir + ": cannot make the folder: " + ec.message();
        return false;
    }
    json j = report_json(r);
    auto put = [&](const char* name, const std::string& text) {
        return eng::write_file_atomically((fs::path(dir) / name).string(), text, error);
    };
    if (!put("report.json", j.dump(1) + "\n")) return false;
    for (const Figure& f : kFigures) {
        const json& h = j["summary"][f.key]["histogram"];
        Histogram hist{h["from"].get<double>(), h["width"].get<double>(), h["counts"].get<std::vector<int>>()};
        std::string title = std::string(f.title) + " over " + std::to_string(r.runs.size()) + " runs";
        std::string file = std::string(f.key) + ".svg";
        if (!put(file.c_str(), histogram_svg(title, f.axis, hist))) return false;
    }
    const json& c = j["crashes"];
    std::vector<std::pair<std::string, int>> shapes;
    for (auto it = c["byShape"].begin(); it != c["byShape"].end(); ++it) shapes.emplace_back(it.key(), it.value().get<int>());
    std::stable_sort(shapes.begin(), shapes.end(), [](auto& a, auto& b) { return a.second > b.second; });
    std::vector<std::pair<std::string, int>> lanes;
    for (const char* l : {"left", "middle", "right"}) lanes.emplace_back(l, c["byLane"][l].get<int>());
    std::string total = std::to_string(c["total"].get<int>());
    const json& fl = j["summary"]["firstLife"]["histogram"];
    Histogram first{fl["from"].get<double>(), fl["width"].get<double>(), fl["counts"].get<std::vector<int>>()};
    if (!put("firstLife.svg", histogram_svg("First life over " + std::to_string(r.runs.size()) + " runs",
                                            "first life (s from the start to the first crash)", first)))
        return false;
    std::vector<double> ratios;
    std::vector<int> driving;
    for (auto& st : j["summary"]["hazard"]["steps"]) {
        ratios.push_back(st["ratio"].get<double>());
        driving.push_back(st["lives"].get<int>());
    }
    if (!put("hazard.svg", share_chart_svg("Crashes in each 5 s of a life, of the lives still driving",
                                           "seconds into a life (from the start or a revive)", "lives that crash in the step",
                                           kHazardStep, ratios, driving)))
        return false;
    return put("crashes_by_shape.svg", bar_chart_svg("Crashes by traffic shape (" + total + " crashes)",
                                                     "crashes into a car of the shape", shapes)) &&
           put("crashes_by_step.svg", column_chart_svg("Crashes by difficulty step (" + total + " crashes)",
                                                       "difficulty step at the crash (counted from the start or the last revive)", "crashes",
                                                       c["byStep"].get<std::vector<int>>())) &&
           put("crashes_by_lane.svg", bar_chart_svg("Crashes by lane (" + total + " crashes)", "crashes in the lane", lanes));
}

int run_simulation(const Options& options, uint64_t first, uint64_t last, int jobs, const std::string& dir, std::FILE* out,
                   const AutopilotOptions& bot) {
    size_t runs = static_cast<size_t>(last - first) + 1;
    SimReport report;
    report.build = replay_build();
    report.level = level_digest(options);
    report.bot = bot.bot;
    report.vehicle = bot.vehicle;

    std::vector<std::optional<SimRun>> results(runs);
    size_t finished = 0;
    int rc = 0;
    std::error_code ec;
    auto work = [&](const WorkerTask& task, int fd) {
        Options o = options;
        o.headless = true;
        o.real_clock = false;
        o.seed = first + task.index;
        o.data_dir = task.data_dir;
        o.dump_file.clear();
        o.screenshot_file.clear();
        o.audio_out_file.clear();
        o.script_file.clear();
        play_seed(o, bot, fd);
    };
    std::vector<int> vehicles(runs, -1);
    auto done = [&](WorkerDone& d) {
        SimRun r;
        json j = json::parse(d.answer, nullptr, false);
        std::string why;
        bool read = !j.is_discarded() && j.is_object() && j.contains("run") && run_from_json(j["run"], r, "the run", &why);
        if (read) {
            vehicles[d.index] = j.value("vehicle", -1);
            const json& speeds = j.value("speeds", json::array());
            for (size_t i = 0; i < r.crashes.size() && i < speeds.size(); ++i)
                if (speeds[i].is_number()) r.crashes[i].speed = speeds[i].get<double>();
        }
        if (!d.exited_ok || !read) {
            // Its log says why; the report is written without it, and the exit code says so.
            std::cerr << worker_log(d.log_file);
            std::fprintf(stderr, "swerve: the run of seed %" PRIu64 " did not finish\n", first + d.index);
            rc = 1;
        } else {
            results[d.index] = std::move(r);
        }
        fs::remove(d.log_file, ec);
        if (++finished % std::max<size_t>(1, runs / 10) == 0 && finished < runs)
            eng::Log::info("simulate: " + std::to_string(finished) + " of " + std::to_string(runs) + " runs played");
    };
    std::string error;
    fs::path base = fs::path(options.data_dir) / ("simulate-" + std::to_string(::getpid()));
    auto name = [first](size_t i) { return "seed-" + std::to_string(first + i); };
    if (!run_workers(runs, jobs, base, name, work, done, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        return 1;
    }
    // Each crash judged by the fairness check, measured now that the runs are over (a game run here before
    // the workers would have left the workers its statics).
    FairLevel level;
    std::vector<FairDriver> drivers;
    bool crashed = false;
    for (auto& r : results) crashed |= r && !r->crashes.empty();
    if (crashed && !measure_fairness(options, -1, level, drivers, &error)) {
        // The report is written all the same, every crash marked unavoidable, and the exit code says so.
        std::fprintf(stderr, "swerve: --simulate: the crashes cannot be judged: %s\n", error.c_str());
        drivers.clear();
        rc = 1;
    }
    const float reaction = bot.bot == BotKind::Human ? kHumanFairReactionSeconds : kFairReactionSeconds;
    for (size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) continue;
        int id = vehicles[i];
        const FairDriver* d = id >= 0 && static_cast<size_t>(id) < drivers.size() ? &drivers[static_cast<size_t>(id)] : nullptr;
        for (auto& c : results[i]->crashes) {
            // At boost: more than halfway from the cruising speed to the boosted one.
            c.boost = d && d->boost_speed > d->speed && c.speed > 0.5f * (d->speed + d->boost_speed);
            c.avoidable = d && crash_avoidable(level, *d, c.shape, c.after, c.step, c.boost, reaction);
        }
        report.runs.push_back(std::move(*results[i]));
    }
    if (!write_report(dir, report, &error)) {
        std::fprintf(stderr, "swerve: %s\n", error.c_str());
        return 1;
    }
    print_summary(out, report, dir);
    return rc;
}

int run_merge(const std::vector<std::string>& dirs, const std::string& dir, std::FILE* out) {
    std::vector<SimReport> shards;
    for (auto& d : dirs) {
        fs::path file = fs::path(d) / "report.json";
        std::string error;
        json j;
        SimReport r;
        if (!eng::read_json_file(file.string(), j, &error, kReportLimits)) {
            std::fprintf(stderr, "swerve: --merge-reports %s\n", error.c_str());
            return 1;
        }
        if (!report_from_json(j, r, &error)) {
            std::fprintf(stderr, "swerve: --merge-reports %s: %s\n", file.c_str(), error.c_str());
            return 1;
        }
        shards.push_back(std::move(r));
    }
    SimReport merged;
    std::string error;
    if (!merge_reports(shards, merged, &error) || !write_report(dir, merged, &error)) {
        std::fprintf(stderr, "swerve: --merge-reports: %s\n", error.c_str());
        return 1;
    }
    print_summary(out, merged, dir);
    return 0;
}

} // namespace swerve
