#include "tools/fairness.h"

#include "engine/scratch.h"

#include "driving/AIController.h"
#include "driving/Car.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/rigidbody2d.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "scene_utils/Util_Spawner.h"
#include "values/Util_GlobalValues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <unistd.h>

namespace swerve {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr float kPassLength = 4;      // units the player's nose travels past a car's tail while beside it
constexpr float kSettleBand = 0.16f;  // a lane change is over within this of the lane centre
constexpr float kCruiseSeconds = 5;   // s of full throttle before a vehicle's speed is taken
constexpr float kMeasureLimit = 4;    // s a lane change may take before it counts as never settling
constexpr int kFirstChangeSamples = 3; // first-change times tried: the earliest, the middle, the latest

// One way a car's lane changes can go: the times they start and the lanes they go to.
struct Path {
    std::vector<float> starts;
    std::vector<int> lanes; // lanes[0] the spot's own, lanes[k] after change k
};

// Every way a car can go until `until` seconds, each change lasting `d` seconds.
std::vector<Path> paths_of(const FairSpot& s, float d, float until) {
    std::vector<Path> out;
    if (s.type != 1 && s.type != 2) return {Path{{}, {s.lane}}};
    for (int k = 0; k < kFirstChangeSamples; ++k) {
        float first = s.first_min + (s.first_max - s.first_min) * static_cast<float>(k) / (kFirstChangeSamples - 1);
        std::vector<Path> open{Path{{}, {s.lane}}};
        float t = first;
        while (!open.empty()) {
            if (t >= until) {
                out.insert(out.end(), open.begin(), open.end());
                break;
            }
            std::vector<Path> next;
            for (auto& p : open) {
                int from = p.lanes.back();
                std::vector<int> targets = from != 0 ? std::vector<int>{0} : std::vector<int>{-1, 1};
                for (int to : targets) {
                    Path q = p;
                    q.starts.push_back(t);
                    q.lanes.push_back(to);
                    next.push_back(std::move(q));
                }
            }
            if (s.type == 1) {
                out.insert(out.end(), next.begin(), next.end());
                break;
            }
            open = std::move(next);
            t += d + s.pause;
        }
    }
    return out;
}

// The lanes a car on `p` takes up between t0 and t1: a changing car takes up the new lane `enter`
// seconds after the change begins and leaves the old one `leave` seconds after.
std::set<int> lanes_between(const Path& p, float enter, float leave, float t0, float t1) {
    std::set<int> out;
    auto overlap = [&](float a, float b) { return a <= t1 && b >= t0; };
    const float never = 1e9f;
    for (size_t k = 0; k < p.lanes.size(); ++k) {
        float from = k == 0 ? -never : p.starts[k - 1] + enter;
        float to = k < p.starts.size() ? p.starts[k] + leave : never;
        if (overlap(from, to)) out.insert(p.lanes[k]);
    }
    return out;
}

int worst_distance(const std::set<int>& from, const std::set<int>& free) {
    int worst = 0;
    for (int f : from) {
        int best = 99;
        for (int l : free) best = std::min(best, std::abs(l - f));
        worst = std::max(worst, best);
    }
    return worst;
}

std::string lanes_text(const std::set<int>& lanes) {
    static const char* names[] = {"left", "middle", "right"};
    std::string s;
    for (int l : lanes) s += (s.empty() ? "" : ", ") + std::string(names[l + 1]);
    return s.empty() ? "none" : s;
}

std::string fmt(const char* f, double a, double b, double c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// How far ahead this driver sees: its own view, else the level's.
float sight_of(const FairLevel& level, const FairDriver& dr) { return dr.sight > 0 ? dr.sight : level.sight; }

// The first reason the shape is unfair for this driver at this interval, or "".
std::string judge(const FairShape& shape, const FairDriver& dr, const FairLevel& level, float interval, float reaction) {
    const float spawn_ahead = level.spawn_ahead;
    auto need = [&](int lanes) { return lanes <= 0 ? 0.0f : lanes == 1 ? dr.clear_one : dr.clear_two; };
    struct Car {
        float reach = 0, leave = 0; // when the player's nose reaches its tail, and when it is past
        float view = 1e9f;          // how long it is in view before it is reached
        std::vector<Path> paths;
    };
    std::vector<Car> cars;
    float first = 1e9f, view = 1e9f;
    for (auto& s : shape.spots) {
        float closing = dr.speed - s.speed;
        if (closing <= 0.01f) continue; // never reached: it drives away from the player
        Car c;
        c.reach = (spawn_ahead + s.y) / closing;
        c.leave = c.reach + kPassLength / closing;
        if (float sight = sight_of(level, dr); sight > 0) c.view = std::min(c.reach, sight / closing);
        c.paths = paths_of(s, level.traffic_leave, c.leave);
        if (c.reach < first) view = c.view;
        first = std::min(first, c.reach);
        cars.push_back(std::move(c));
    }
    if (cars.empty()) return {};
    const std::set<int> all{-1, 0, 1};
    // Late changes, by the road as it looked before them: when each may begin and what it leaves free.
    struct Late {
        float known;
        std::set<int> free;
    };
    std::map<std::set<int>, std::vector<Late>> late_cases;
    // Every combination of the cars' paths.
    std::vector<size_t> pick(cars.size(), 0);
    for (;;) {
        std::set<int> blocked;
        float known = 0; // when the player can see the last change that matters begin
        std::set<int> blocked_before; // as the road looked before that change
        for (size_t i = 0; i < cars.size(); ++i) {
            const Path& p = cars[i].paths[pick[i]];
            auto b = lanes_between(p, level.traffic_enter, level.traffic_leave, cars[i].reach, cars[i].leave);
            blocked.insert(b.begin(), b.end());
            for (float s : p.starts)
                if (s < cars[i].leave) known = std::max(known, s);
        }
        for (size_t i = 0; i < cars.size(); ++i) {
            const Path& p = cars[i].paths[pick[i]];
            Path before = p;
            while (!before.starts.empty() && before.starts.back() >= known) {
                before.starts.pop_back();
                before.lanes.pop_back();
            }
            auto b = lanes_between(before, level.traffic_enter, level.traffic_leave, cars[i].reach, cars[i].leave);
            blocked_before.insert(b.begin(), b.end());
        }
        std::set<int> free;
        for (int l : all)
            if (!blocked.count(l)) free.insert(l);
        if (free.empty()) return "no lane is free when the player reaches the cars";
        // From the shape's placement: from any lane, within the time until the first car or the next
        // shape, whichever is sooner.
        float have = std::min({first, interval, view}) - reaction;
        std::set<int> free_before;
        for (int l : all)
            if (!blocked_before.count(l)) free_before.insert(l);
        if (known > 0) late_cases[free_before].push_back({known, free});
        int lanes = worst_distance(all, free_before.empty() ? free : free_before);
        if (lanes > 0 && need(lanes) > have)
            return fmt("%.2f s to move %.0f lane(s) (%.2f s needed)", std::max(0.0f, have), lanes, need(lanes)) +
                   " to the " + lanes_text(free_before.empty() ? free : free_before);
        size_t i = 0;
        for (; i < cars.size(); ++i) {
            if (++pick[i] < cars[i].paths.size()) break;
            pick[i] = 0;
        }
        if (i == cars.size()) break;
    }
    // A late change: the player waits in the lane that serves it best of those free before the change
    // (it sees the road), and reacts once the change begins.
    for (auto& [free_before, cases] : late_cases) {
        std::string worst_reason;
        bool served = false;
        for (int wait : free_before.empty() ? all : free_before) {
            std::string reason;
            for (auto& c : cases) {
                int lanes = worst_distance({wait}, c.free);
                float late = first - c.known - reaction;
                if (lanes > 0 && need(lanes) > late) {
                    reason = fmt("a lane change that may begin at %.2f s leaves %.2f s to move %.0f lane(s)", c.known,
                                 std::max(0.0f, late), lanes) +
                             " to the " + lanes_text(c.free) + " from the " + lanes_text({wait});
                    break;
                }
            }
            if (reason.empty()) {
                served = true;
                break;
            }
            if (worst_reason.empty()) worst_reason = reason;
        }
        if (!served) return worst_reason;
    }
    return {};
}

// A shape's cars as a pair meets them: placed `placed` s after the pair's first shape, their times (and
// their lane changes') counted from the first shape's placement.
struct PairCar {
    float reach = 0, leave = 0, noticed = 0;
    std::vector<Path> paths;
};

std::vector<PairCar> pair_cars(const FairShape& shape, const FairDriver& dr, const FairLevel& level, float placed,
                               float reaction) {
    std::vector<PairCar> out;
    for (auto& s : shape.spots) {
        float closing = dr.speed - s.speed;
        if (closing <= 0.01f) continue;
        float ahead = level.spawn_ahead + s.y;
        PairCar c;
        c.reach = placed + ahead / closing;
        c.leave = c.reach + kPassLength / closing;
        const float sight = sight_of(level, dr);
        float seen = sight > 0 ? std::max(0.0f, (ahead - sight) / closing) : 0;
        c.noticed = placed + seen + reaction;
        c.paths = paths_of(s, level.traffic_leave, c.leave - placed);
        for (auto& p : c.paths)
            for (auto& t : p.starts) t += placed;
        out.push_back(std::move(c));
    }
    return out;
}

// The first reason shape `b`, placed `interval` s after shape `a`, leaves this driver no way through
// after `a`, or "".
std::string judge_pair(const FairShape& a, const FairShape& b, const FairDriver& dr, const FairLevel& level, float interval,
                       float reaction) {
    auto first = pair_cars(a, dr, level, 0, reaction), second = pair_cars(b, dr, level, interval, reaction);
    if (first.empty() || second.empty()) return {};
    auto need = [&](int lanes) { return lanes <= 0 ? 0.0f : lanes == 1 ? dr.clear_one : dr.clear_two; };
    const std::set<int> all{-1, 0, 1};
    std::vector<PairCar*> cars;
    for (auto& c : first) cars.push_back(&c);
    for (auto& c : second) cars.push_back(&c);
    std::vector<size_t> pick(cars.size(), 0);
    for (;;) {
        float ra = 1e9f, la = 0, rb = 1e9f, kb = 1e9f;
        std::set<int> held_a, held_b;
        for (size_t i = 0; i < cars.size(); ++i) {
            const PairCar& c = *cars[i];
            auto lanes = lanes_between(c.paths[pick[i]], level.traffic_enter, level.traffic_leave, c.reach, c.leave);
            if (i < first.size()) {
                ra = std::min(ra, c.reach);
                la = std::max(la, c.leave);
                held_a.insert(lanes.begin(), lanes.end());
            } else {
                rb = std::min(rb, c.reach);
                kb = std::min(kb, c.noticed);
                held_b.insert(lanes.begin(), lanes.end());
            }
        }
        std::set<int> free_a, free_b, free_both;
        for (int l : all) {
            if (!held_a.count(l)) free_a.insert(l);
            if (!held_b.count(l)) free_b.insert(l);
            if (!held_a.count(l) && !held_b.count(l)) free_both.insert(l);
        }
        if (rb <= la) {
            // The second shape is reached before the first is passed: both at once.
            if (free_both.empty() && !free_a.empty() && !free_b.empty())
                return "no lane is free while passing both shapes at once";
        } else if (!free_a.empty() && !free_b.empty()) {
            // From whichever lane the first shape left the player in.
            for (int from : free_a) {
                bool ok = false;
                int nearest = 99;
                float left = 0;
                for (int to : free_b) {
                    bool through = true; // the way there crosses no lane the first shape holds
                    for (int l = std::min(from, to); l <= std::max(from, to); ++l) through &= !held_a.count(l);
                    float have = rb - (through ? kb : std::max(kb, la));
                    int lanes = std::abs(to - from);
                    if (need(lanes) <= have) ok = true;
                    if (lanes < nearest) {
                        nearest = lanes;
                        left = have;
                    }
                }
                if (!ok) {
                    char buf[240];
                    std::snprintf(buf, sizeof buf, "from the %s lane past the first, %.2f s to move %d lane(s) to the %s (%.2f s needed)",
                                  lanes_text({from}).c_str(), std::max(0.0f, left), nearest, lanes_text(free_b).c_str(),
                                  need(nearest));
                    return buf;
                }
            }
        }
        size_t i = 0;
        for (; i < cars.size(); ++i) {
            if (++pick[i] < cars[i]->paths.size()) break;
            pick[i] = 0;
        }
        if (i == cars.size()) break;
    }
    return {};
}

// ---------------------------------------------------------------- reading and measuring the level

int type_of(const json& v) {
    if (v.is_number_integer()) return v.get<int>();
    static const std::map<std::string, int> names{{"SingleLane", 0}, {"SwitchOnceIf", 1}, {"SwitchNonstop", 2}, {"Dead", 3}};
    auto it = names.find(v.is_string() ? v.get<std::string>() : std::string());
    return it == names.end() ? 0 : it->second;
}

float top_speed_of(const eng::Template* t) {
    if (!t) return 0;
    std::function<float(const json&)> find = [&](const json& o) -> float {
        for (auto& c : o.value("components", json::array()))
            if (c.value("type", "") == "Car") return c.value("fields", json::object()).value("topSpeed", 0.0f);
        for (auto& ch : o.value("children", json::array()))
            if (float v = find(ch); v > 0) return v;
        return 0;
    };
    return find(*t->data);
}

bool read_level(GamePlayManager& m, FairLevel& level, std::string* error) {
    Util_Spawner* sp = m.spawners.empty() ? nullptr : m.spawners[0].get();
    if (!sp || !m.follower) {
        *error = "the scene has no traffic spawner ahead of a follower";
        return false;
    }
    level.spawn_ahead = sp->object()->position().y - m.follower->object()->position().y;
    float adder = sp->difficulty_Adder;
    for (int step = 0; step < 1000; ++step) {
        level.intervals.push_back(sp->spawnDelay + adder);
        float next = std::clamp(adder - sp->difficulty_Delta, sp->difficulty_Min, sp->difficulty_Max);
        if (std::fabs(next - adder) < 1e-6f) break;
        adder = next;
    }
    for (const eng::Template* t : sp->spawnTemplates) {
        if (!t) continue;
        FairShape shape;
        shape.name = t->name;
        std::map<std::string, eng::Vec3> points;
        for (auto& ch : t->data->value("children", json::array())) {
            auto p = ch.value("position", json::array({0, 0, 0}));
            points["./" + ch.value("name", "")] = {p[0].get<float>(), p[1].get<float>(), 0};
        }
        for (auto& c : t->data->value("components", json::array())) {
            if (c.value("type", "") != "TrafficSpawner") continue;
            for (auto& s : c.value("fields", json::object()).value("tSpots", json::array())) {
                FairSpot f;
                eng::Vec3 at = points[s.value("point", "")];
                f.lane = std::clamp(static_cast<int>(std::lround(at.x)), -1, 1);
                f.y = at.y;
                f.type = type_of(s.value("type", json(0)));
                auto sd = s.value("switchData", json::array({0, 0, 0}));
                f.first_min = sd[0].get<float>();
                f.first_max = sd[1].get<float>();
                f.pause = sd[2].get<float>();
                float slowest = 1e9f;
                for (auto& r : s.value("reference", json::array())) {
                    int id = r.get<int>();
                    if (id >= 0 && id < static_cast<int>(m.vehicles.size())) slowest = std::min(slowest, top_speed_of(m.vehicles[id]));
                }
                f.speed = slowest < 1e8f ? slowest * s.value("speedMul", 1.0f) : 0;
                shape.spots.push_back(f);
            }
        }
        if (!shape.spots.empty()) level.shapes.push_back(std::move(shape));
    }
    return !level.shapes.empty() || (*error = "the traffic spawner has no traffic shapes", false);
}

// Drives vehicle `id` in a fresh game with no traffic: its cruising speed, then one lane change.
bool measure(const Options& base, int id, FairDriver& d, float* sight, float* boost_sight, std::string* error) {
    Options o = base;
    o.data_dir = (fs::path(base.data_dir) / ("fairness-" + std::to_string(::getpid())) / std::to_string(id)).string();
    Game game(o);
    if (!game.start(error)) return false;
    game.frame();
    GamePlayManager* m = GamePlayManager::inst;
    if (!m || id >= static_cast<int>(m->vehicles.size())) {
        *error = "no gameplay manager or vehicle " + std::to_string(id);
        game.quit();
        return false;
    }
    d.vehicle = m->vehicles[static_cast<size_t>(id)]->name;
    Util_GlobalValues::Set_Value(GameManager::GV_CAROWN, Util_GlobalValues::NewText(std::string(m->vehicles.size(), '1')), false);
    m->OnSelectVehicle(id);
    m->OnGamePlay();
    auto quiet_road = [&] {
        for (auto& s : m->spawners)
            if (s) s->canSpawn = false;
        if (eng::Object* box = m->trafficContainer.get())
            for (int i = box->child_count() - 1; i >= 0; --i) {
                box->child(i)->set_active(false);
                game.scene().destroy(box->child(i));
            }
    };
    for (long f = 0, n = game.frames_in(kCruiseSeconds); f < n; ++f) {
        quiet_road();
        game.frame();
    }
    PlayerController* pc = m->playerController.get();
    auto* body = pc ? pc->object()->get_component<eng::Rigidbody2D>() : nullptr;
    if (!pc || !body || pc->isDirty) {
        *error = d.vehicle + ": no player car to measure";
        game.quit();
        return false;
    }
    d.speed = body->velocity().y;
    auto* box = pc->object()->get_component<eng::BoxCollider2D>();
    float width = box ? box->size().x * pc->object()->lossy_scale().x : 0.6f;
    // One lane to the right, timed until clear of the old lane and until settled; then two lanes back
    // to the left, timed until clear of the lane between.
    float x0 = pc->object()->position().x;
    pc->Switch_Lane(1);
    int target = pc->targetLane;
    long limit = game.frames_in(kMeasureLimit);
    float dt = game.frame_seconds();
    d.clear_one = d.lane_change = kMeasureLimit;
    for (long f = 1; f <= limit; ++f) {
        quiet_road();
        game.frame();
        float x = pc->object()->position().x;
        if (std::fabs(x - x0) >= width && d.clear_one >= kMeasureLimit) d.clear_one = static_cast<float>(f) * dt;
        if (!pc->laneSwitching && std::fabs(x - static_cast<float>(target)) < kSettleBand) {
            d.lane_change = static_cast<float>(f) * dt;
            break;
        }
    }
    x0 = pc->object()->position().x;
    pc->Switch_Lane(-1);
    pc->Switch_Lane(-1);
    d.clear_two = kMeasureLimit;
    for (long f = 1; f <= limit; ++f) {
        quiet_road();
        game.frame();
        if (std::fabs(pc->object()->position().x - x0) >= 1 + width) {
            d.clear_two = static_cast<float>(f) * dt;
            break;
        }
    }
    // How far ahead of the car's nose the screen shows: now, and with boost held as long as a player
    // would hold it on an empty road (the view pulls back while boosting).
    auto ahead = [&] {
        eng::Camera* cam = eng::Camera::main();
        if (!cam) return 0.0f;
        float half = box ? 0.5f * box->size().y * pc->object()->lossy_scale().y : 0.5f;
        return cam->object()->position().y + cam->orthographic_size() - (pc->object()->position().y + half);
    };
    *sight = ahead();
    pc->Set_Boost(1);
    for (long f = 0, n = game.frames_in(kCruiseSeconds); f < n; ++f) {
        quiet_road();
        game.frame();
    }
    d.boost_speed = body->velocity().y;
    *boost_sight = ahead();
    pc->Set_Boost(0);
    game.quit();
    return true;
}

// Every vehicle as traffic, far behind the road's start: one lane change each from the middle, timed
// until it takes up the new lane (within a car's width of it) and until it has left the old one.
void measure_traffic(Game& game, GamePlayManager& m, float width, FairLevel& level) {
    struct Probe {
        eng::Ref<eng::Object> car;
        float x0 = 0;
        float enter = 0, leave = 0;
    };
    std::vector<Probe> probes;
    for (size_t id = 0; id < m.vehicles.size(); ++id) {
        eng::Object* v = m.Get_Vehicle(static_cast<int>(id));
        if (!v) continue;
        v->set_position({0, -2000.0f - 80.0f * static_cast<float>(id), 0});
        auto* ai = v->add_component<AIController>();
        ai->initialSwitchDelay = 0;
        ai->Set_Type(AIController::Type::SwitchOnceIf);
        probes.push_back({eng::Ref<eng::Object>(v), 0, 0, 0});
    }
    float dt = game.frame_seconds();
    for (long f = 1, n = game.frames_in(kMeasureLimit); f <= n; ++f) {
        game.frame();
        for (auto& p : probes) {
            eng::Object* o = p.car.get();
            if (!o) continue;
            float moved = std::fabs(o->position().x - p.x0);
            if (p.enter == 0 && moved >= 1 - width) p.enter = static_cast<float>(f) * dt;
            if (p.leave == 0 && moved >= width) p.leave = static_cast<float>(f) * dt;
        }
    }
    float enter = kMeasureLimit, leave = 0;
    for (auto& p : probes) {
        if (p.car.get()) game.scene().destroy(p.car.get());
        enter = std::min(enter, p.enter > 0 ? p.enter : kMeasureLimit);
        leave = std::max(leave, p.leave > 0 ? p.leave : kMeasureLimit);
    }
    if (!probes.empty()) {
        level.traffic_enter = enter;
        level.traffic_leave = leave;
    }
}

} // namespace

namespace {

FairDriver boosted(const FairDriver& d) {
    FairDriver b = d;
    b.speed = d.boost_speed;
    b.sight = d.boost_sight; // 0: the level's view with boost
    return b;
}

// The level as a boosting player sees it: the view pulled back.
FairLevel boost_view(const FairLevel& level) {
    FairLevel b = level;
    if (level.boost_sight > 0) b.sight = level.boost_sight;
    return b;
}

} // namespace

std::vector<FairVerdict> check_fairness(const FairLevel& level, const std::vector<FairDriver>& drivers, float reaction) {
    std::vector<FairVerdict> out;
    // The first step each case fails at says enough for it.
    auto first_failure = [&](FairVerdict v, auto&& why_at) {
        for (size_t step = 0; step < level.intervals.size(); ++step) {
            std::string why = why_at(level.intervals[step]);
            if (why.empty()) continue;
            v.step = static_cast<int>(step);
            v.interval = level.intervals[step];
            v.reason = why;
            out.push_back(std::move(v));
            return;
        }
    };
    auto verdict = [](const std::string& shape, const std::string& vehicle, const std::string& then, bool boost) {
        FairVerdict v;
        v.shape = shape;
        v.vehicle = vehicle;
        v.then = then;
        v.boost = boost;
        return v;
    };
    for (auto& shape : level.shapes)
        for (auto& d : drivers)
            first_failure(verdict(shape.name, d.vehicle, "", false),
                          [&](float interval) { return judge(shape, d, level, interval, reaction); });
    for (auto& a : level.shapes)
        for (auto& b : level.shapes)
            for (auto& d : drivers)
                first_failure(verdict(a.name, d.vehicle, b.name, false),
                              [&](float interval) { return judge_pair(a, b, d, level, interval, reaction); });
    const FairLevel pulled_back = boost_view(level);
    for (auto& shape : level.shapes)
        for (auto& d : drivers) {
            if (d.boost_speed <= 0) continue;
            FairDriver fast = boosted(d);
            first_failure(verdict(shape.name, d.vehicle, "", true),
                          [&](float interval) { return judge(shape, fast, pulled_back, interval, reaction); });
        }
    return out;
}

bool crash_avoidable(const FairLevel& level, const FairDriver& driver, const std::string& shape, const std::string& before,
                     int step, bool boost, float reaction) {
    if (level.intervals.empty()) return false;
    float interval = level.intervals[static_cast<size_t>(std::clamp(step, 0, static_cast<int>(level.intervals.size()) - 1))];
    const FairShape* hit = nullptr;
    const FairShape* prev = nullptr;
    for (auto& s : level.shapes) {
        if (s.name == shape) hit = &s;
        if (s.name == before) prev = &s;
    }
    if (!hit) return false;
    if (!judge(*hit, driver, level, interval, reaction).empty()) return false;
    if (prev && !judge_pair(*prev, *hit, driver, level, interval, reaction).empty()) return false;
    if (boost && driver.boost_speed > 0 && !judge(*hit, boosted(driver), boost_view(level), interval, reaction).empty()) return false;
    return true;
}

bool measure_fairness(const Options& base, int only, FairLevel& level, std::vector<FairDriver>& drivers, std::string* error) {
    Options o = base;
    o.headless = true;
    o.real_clock = false;
    o.dump_file.clear();
    o.screenshot_file.clear();
    o.audio_out_file.clear();
    o.script_file.clear();
    fs::path scratch = fs::path(base.data_dir) / ("fairness-" + std::to_string(::getpid()));
    eng::ScratchPath gone(scratch.string()); // removed on every way out, an early return or a signal included
    int vehicles = 0;
    bool ok = true;
    {
        Options first = o;
        first.data_dir = (scratch / "level").string();
        Game game(first);
        if (!game.start(error)) return false;
        game.frame();
        GamePlayManager* m = GamePlayManager::inst;
        if (!m || !read_level(*m, level, error)) {
            if (!m) *error = "the scene has no gameplay manager";
            game.quit();
            return false;
        }
        vehicles = static_cast<int>(m->vehicles.size());
        float width = 0.6f;
        if (PlayerController* pc = m->playerController.get())
            if (auto* box = pc->object()->get_component<eng::BoxCollider2D>()) width = box->size().x * pc->object()->lossy_scale().x;
        measure_traffic(game, *m, std::clamp(width, 0.1f, 0.9f), level);
        game.quit();
    }
    for (int id = 0; id < vehicles && ok; ++id) {
        if (only >= 0 && id != only) continue;
        FairDriver d;
        float sight = 0, boost_sight = 0;
        if (!measure(o, id, d, &sight, &boost_sight, error)) {
            ok = false;
            break;
        }
        d.sight = sight;
        d.boost_sight = boost_sight;
        // The level's figure is the shortest view: the longest car's nose is nearest the top of the screen.
        if (sight > 0) level.sight = level.sight > 0 ? std::min(level.sight, sight) : sight;
        if (boost_sight > 0) level.boost_sight = level.boost_sight > 0 ? std::min(level.boost_sight, boost_sight) : boost_sight;
        drivers.push_back(d);
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return ok;
}

int run_fairness(const Options& base, std::FILE* out, const AutopilotOptions& pilot) {
    const float reaction = pilot.bot == BotKind::Human ? kHumanFairReactionSeconds : kFairReactionSeconds;
    std::string error;
    FairLevel level;
    std::vector<FairDriver> drivers;
    if (!measure_fairness(base, -1, level, drivers, &error)) {
        std::fprintf(stderr, "swerve: --fairness: %s\n", error.c_str());
        return 2;
    }
    for (auto& d : drivers)
        std::fprintf(out, "vehicle %s: cruising %.1f units/s, %.1f with boost, lane change %.2f s (clear of its lane %.2f s, of the next %.2f s), "
                          "sees %.2f units ahead (%.2f with boost)\n",
                     d.vehicle.c_str(), d.speed, d.boost_speed, d.lane_change, d.clear_one, d.clear_two, d.sight, d.boost_sight);
    std::fprintf(out, "traffic lane change: in the new lane after %.2f s, out of the old after %.2f s; the screen shows at least %.2f units "
                      "ahead (%.2f with boost); the player reacts in %.2f s\n",
                 level.traffic_enter, level.traffic_leave, level.sight, level.boost_sight > 0 ? level.boost_sight : level.sight,
                 reaction);
    auto verdicts = check_fairness(level, drivers, reaction);
    size_t pairs = 0, boosts = 0;
    for (auto& v : verdicts) {
        std::string what = v.shape;
        if (!v.then.empty()) {
            what += " then " + v.then;
            ++pairs;
        }
        if (v.boost) {
            what += " at boost";
            ++boosts;
        }
        std::fprintf(out, "unfair: %s with %s from difficulty step %d (%.2f s apart): %s\n", what.c_str(), v.vehicle.c_str(), v.step,
                     v.interval, v.reason.c_str());
    }
    std::fprintf(out, "%zu traffic shapes, %zu ordered pairs, %zu difficulty steps (%.2f s to %.2f s apart), %zu vehicles: %s\n",
                 level.shapes.size(), level.shapes.size() * level.shapes.size(), level.intervals.size(),
                 level.intervals.empty() ? 0.0 : level.intervals.front(), level.intervals.empty() ? 0.0 : level.intervals.back(),
                 drivers.size(),
                 verdicts.empty() ? "every shape, pair and shape at boost leaves a lane the player can reach"
                                  : (std::to_string(verdicts.size()) + " unfair cases listed above (" + std::to_string(pairs) +
                                     " pairs, " + std::to_string(boosts) + " at boost)")
                                        .c_str());
    std::fflush(out);
    return verdicts.empty() ? 0 : 1;
}

} // namespace swerve
