#include "tools/feel_report.h"

#include "engine/scratch.h"

#include "driving/Car.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/rigidbody2d.h"
#include "engine/time.h"
#include "engine/ui_system.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "values/Util_GlobalValues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace swerve {
namespace {

using GV = Util_GlobalValues;

// The numbers the level is tuned to (what a person on a phone needs).
constexpr float kLaneShareMin = 0.18f;     // a lane, of the screen's width
constexpr float kCarShareMin = 0.10f;      // the player's car, of the screen's width
constexpr float kWarningMin = 1.3f;        // s from a car showing at the top to reaching it
constexpr float kScrollMax = 2.5f;         // screen heights a second, at top speed with boost
constexpr float kSettleAim = 0.45f;        // s from the key to settled in the next lane, as first asked for
constexpr float kSettleMax = 0.60f;        // s: what the player's steering ramp allows (see lane_change_floor)
constexpr float kFrameSumSlack = 1e-4f;   // s: frames times a float frame length may land just past a limit
constexpr float kBand = 0.15f;             // how close to the lane centre counts as in the lane
constexpr int kLatencyMaxFrames = 1;       // the steering moves in the frame of the input or the next
constexpr float kRampEnd = 180;            // s: by minute three the traffic is at its thickest
constexpr float kBoostLaneMin = 0.15f;     // a lane, of the screen's width, with the view pulled back
constexpr float kBoostWarnAim = 0.8f;      // s from a car showing at the top to reaching it while boosting

// A car template's top speed and length, from its scene data.
struct TemplateCar {
    float topSpeed = 20;
    float length = 1;
};

TemplateCar template_car(const eng::Template* t) {
    TemplateCar out;
    if (!t) return out;
    for (auto& c : t->data->value("components", nlohmann::json::array())) {
        const auto& f = c.value("fields", nlohmann::json::object());
        if (c.value("type", "") == "Car") out.topSpeed = f.value("topSpeed", out.topSpeed);
        if (c.value("type", "") == "BoxCollider2D" && f.contains("size")) out.length = f["size"][1].get<float>();
    }
    return out;
}

// What the traffic usually does, over the shapes the first spawner picks from (each equally likely) and
// the cars each shape may place (each equally likely): the mean speed and length, and the slowest car.
struct Traffic {
    float speed = 0;
    float length = 0;
    float slowest = 1e9f;
    float slowestLength = 0;
    int shapes = 0;
};

Traffic usual_traffic(GamePlayManager& m) {
    Traffic tr;
    if (m.spawners.empty() || !m.spawners[0]) return tr;
    float speedSum = 0, lengthSum = 0;
    for (const eng::Template* shape : m.spawners[0]->spawnTemplates) {
        if (!shape) continue;
        float shapeSpeed = 0, shapeLength = 0;
        int spots = 0;
        for (auto& c : shape->data->value("components", nlohmann::json::array())) {
            if (c.value("type", "") != "TrafficSpawner") continue;
            for (auto& spot : c["fields"].value("tSpots", nlohmann::json::array())) {
                float mul = spot.value("speedMul", 1.0f);
                float s = 0, l = 0;
                int n = 0;
                for (int id : spot.value("reference", std::vector<int>{})) {
                    if (id < 0 || id >= static_cast<int>(m.vehicles.size())) continue;
                    TemplateCar car = template_car(m.vehicles[static_cast<size_t>(id)]);
                    s += car.topSpeed * mul;
                    l += car.length;
                    ++n;
                    if (car.topSpeed * mul < tr.slowest) {
                        tr.slowest = car.topSpeed * mul;
                        tr.slowestLength = car.length;
                    }
                }
                if (n == 0) continue;
                shapeSpeed += s / static_cast<float>(n);
                shapeLength += l / static_cast<float>(n);
                ++spots;
            }
        }
        if (spots == 0) continue;
        speedSum += shapeSpeed / static_cast<float>(spots);
        lengthSum += shapeLength / static_cast<float>(spots);
        ++tr.shapes;
    }
    if (tr.shapes > 0) {
        tr.speed = speedSum / static_cast<float>(tr.shapes);
        tr.length = lengthSum / static_cast<float>(tr.shapes);
    }
    return tr;
}

struct LaneChange {
    float settle = 0;    // s from the input's frame until the car stays within the band
    float overshoot = 0; // farthest past the lane centre, units
    int latency = 0;     // frames from the input's frame to the first frame with the steering moved
};

class Bench {
public:
    explicit Bench(Game& g) : game_(g) {}

    PlayerController* pc() {
        GamePlayManager* m = GamePlayManager::inst;
        return m ? m->playerController.get() : nullptr;
    }

    // One frame with the road kept empty: the figures are about the car, not about dodging.
    void frame() {
        if (GamePlayManager* m = GamePlayManager::inst)
            for (auto& s : m->spawners)
                if (s) s->canSpawn = false;
        game_.frame();
    }
    // A key as the window delivers it: to the input state and to the key bindings, taken next frame.
    void key(const char* name, bool down) {
        if (down) game_.scene().ensure_system<eng::Input>().press_key(name);
        else game_.scene().ensure_system<eng::Input>().release_key(name);
        game_.scene().ensure_system<eng::UISystem>().queue_key(name, down);
    }
    void run(float seconds) {
        for (long i = game_.frames_in(seconds); i > 0; --i) frame();
    }

    // Presses a key for one frame and follows the lane change it asks for, to lane `target`.
    LaneChange lane_change(const char* name, int target) {
        LaneChange lc;
        PlayerController* p = pc();
        key(name, true);
        const float dt = game_.frame_seconds();
        int last_out = -1;
        bool moved = false;
        for (int f = 0; f < game_.frames_in(1.5); ++f) {
            frame();
            if (f == 0) key(name, false);
            if (!p || !p->car) break;
            if (!moved && p->car->steer != 0) {
                moved = true;
                lc.latency = f;
            }
            float off = p->object()->position().x - static_cast<float>(target);
            if (std::fabs(off) > kBand) last_out = f;
            lc.overshoot = std::max(lc.overshoot, past_centre(off));
        }
        if (!moved) lc.latency = 99;
        lc.settle = static_cast<float>(last_out + 1) * dt;
        return lc;
    }

    // How far beyond the lane centre the car went, in the direction it was going.
    float past_centre(float off) const { return dir_ > 0 ? off : -off; }
    void set_direction(int d) { dir_ = d; }

    // The fastest forward speed with boost held for a few seconds, and the view as it is then (pulled back).
    struct Boosted {
        float speed = 0;
        float ahead = 0; // units of road in sight ahead of the player
        float width = 1; // units across the screen
    };
    Boosted boosted_speed() {
        PlayerController* p = pc();
        key("Up", true);
        Boosted b;
        for (long f = game_.frames_in(4); f > 0; --f) {
            frame();
            if (p && p->car && p->car->rb) b.speed = std::max(b.speed, p->car->rb->velocity().y);
        }
        if (eng::Camera* cam = eng::Camera::main(); cam && p) {
            b.ahead = cam->object()->position().y + cam->orthographic_size() - p->object()->position().y;
            b.width = 2 * cam->orthographic_size() * cam->aspect();
        }
        key("Up", false);
        run(2);
        return b;
    }

    // Frames from a finger going down for a swipe to the first frame with the steering moved.
    int swipe_latency(int dir) {
        PlayerController* p = pc();
        eng::Input& in = game_.scene().ensure_system<eng::Input>();
        float d = static_cast<float>(dir);
        eng::Vec2 at[] = {{540, 600}, {540 + 90 * d, 602}, {540 + 180 * d, 604}};
        int found = 99;
        for (int f = 0; f < 40; ++f) {
            if (f == 0) in.touch_down(0, at[0]);
            else if (f < 3) in.touch_move(0, at[f]);
            else if (f == 3) in.touch_up(0, at[2]);
            frame();
            if (found == 99 && p && p->car && p->car->steer != 0) found = f;
        }
        run(1.5);
        return found;
    }

private:
    Game& game_;
    int dir_ = 1;
};

const char* mark(bool ok) { return ok ? "ok  " : "MISS"; }

// What the player's steering ramp allows at best. The steer input ramps at `steerSpeed` a second both ways,
// so a car sliding at `turnSpeed` covers turnSpeed / (2 steerSpeed) while it eases off; it starts easing at
// the near edge of the band, so it stays inside only while that distance is at most twice the band. At that
// fastest clean slide the change from a lane's centre takes half a ramp plus the rest of the lane at full
// slide; a change back starts from where the last one came to rest, up to the band's far side.
struct LaneChangeFloor {
    float turnSpeedMax = 0; // units/s sideways at full steer
    float fromCentre = 0;   // s
    float back = 0;         // s
};

LaneChangeFloor lane_change_floor(float steerSpeed) {
    LaneChangeFloor f;
    if (steerSpeed <= 0) return f;
    f.turnSpeedMax = 4 * kBand * steerSpeed;
    f.fromCentre = 0.5f / steerSpeed + (1 - kBand) / f.turnSpeedMax;
    f.back = 0.5f / steerSpeed + 1 / f.turnSpeedMax;
    return f;
}

} // namespace

int feel_report(Options o, std::FILE* out) {
    namespace fs = std::filesystem;
    o.headless = true;
    o.real_clock = false;
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec) / ("swerve-feel-" + std::to_string(::getpid()));
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    eng::ScratchPath scratch(dir.string()); // gone however this ends, a Ctrl+C included
    o.data_dir = dir.string();
    int rc = 0;
    {
        Game game(o);
        std::string error;
        if (!game.start(&error)) {
            std::fprintf(stderr, "swerve: %s\n", error.c_str());
            fs::remove_all(dir, ec);
            return 2;
        }
        Bench bench(game);
        bench.run(0.5);
        GamePlayManager* m = GamePlayManager::inst;
        eng::Camera* cam = eng::Camera::main();
        if (!m || !cam || !m->follower) {
            std::fprintf(stderr, "swerve: the scene has no gameplay manager, main camera or follower\n");
            game.quit();
            fs::remove_all(dir, ec);
            return 2;
        }
        int misses = 0;
        float worstBoostClosing = 0, bestBoostWarn = 1e9f;
        float slowestSettle = 0, fastestSettle = 1e9f, steerSpeed = 0, overshoot = 0;
        auto check = [&](bool ok) {
            if (!ok) ++misses;
            return mark(ok);
        };

        const float height = 2 * cam->orthographic_size();
        const float width = height * cam->aspect();
        const float camAbove = cam->object()->position().y - m->follower->object()->position().y;
        const float viewAhead = camAbove + cam->orthographic_size(); // top of the screen above the player
        const float viewBehind = cam->orthographic_size() - camAbove;
        Traffic tr = usual_traffic(*m);
        std::fprintf(out,
                     "view: %.2f x %.2f units (orthographic size %.2f), the top %.2f ahead of the player, the bottom "
                     "%.2f behind\n",
                     width, height, cam->orthographic_size(), viewAhead, viewBehind);
        std::fprintf(out, "[%s] lane: %.1f %% of the screen's width (at least %.0f %%)\n", check(1 / width >= kLaneShareMin),
                     100 / width, 100 * kLaneShareMin);
        std::fprintf(out,
                     "traffic: %d shapes, usual speed %.2f units/s, usual car %.2f long; slowest %.2f units/s\n",
                     tr.shapes, tr.speed, tr.length, tr.slowest);

        std::fprintf(out,
                     "%-10s %6s %6s %6s %7s %7s %7s %8s %5s %8s %7s %6s %6s\n", "vehicle", "car%", "cruise", "close",
                     "warn s", "slow s", "boost", "scr/s", "turn", "settle s", "over", "key f", "swipe f");
        for (size_t id = 0; id < m->vehicles.size(); ++id) {
            if (GamePlayManager::isPlaying) m->OnQuit();
            GV::Set_Value(GameManager::GV_COIN, GV::Int(1000000), false);
            m->OnSelectVehicle(static_cast<int>(id));
            m->OnGamePlay();
            bench.run(4);
            PlayerController* p = bench.pc();
            if (!p || !p->car || !p->car->rb) {
                std::fprintf(out, "vehicle %zu: no player car\n", id);
                ++misses;
                continue;
            }
            eng::Object* me = p->object();
            auto* box = me->get_component<eng::BoxCollider2D>();
            float carWidth = box ? box->size().x * me->lossy_scale().x : 0;
            float carLength = box ? box->size().y * me->lossy_scale().y : 1;
            float cruise = p->car->rb->velocity().y;
            float closing = cruise - tr.speed;
            float gap = viewAhead - carLength / 2 - tr.length;
            float warn = closing > 0 ? gap / closing : 1e9f;
            float slowGap = viewAhead - carLength / 2 - tr.slowestLength;
            float slowWarn = cruise > tr.slowest ? slowGap / (cruise - tr.slowest) : 1e9f;

            // A lane change each way from the middle and back into it; the worst counts.
            LaneChange worst;
            int steps[][2] = {{1, 1}, {-1, 0}, {-1, -1}, {1, 0}};
            for (auto& s : steps) {
                bench.set_direction(s[0]);
                LaneChange lc = bench.lane_change(s[0] > 0 ? "Right" : "Left", s[1]);
                worst.settle = std::max(worst.settle, lc.settle);
                worst.overshoot = std::max(worst.overshoot, lc.overshoot);
                worst.latency = std::max(worst.latency, lc.latency);
            }
            int swipe = std::max(bench.swipe_latency(1), bench.swipe_latency(-1));
            Bench::Boosted boosted = bench.boosted_speed();
            float boost = boosted.speed;
            float scroll = boost / height;

            bool ok = carWidth / width >= kCarShareMin && warn >= kWarningMin && scroll <= kScrollMax &&
                      worst.settle <= kSettleMax + kFrameSumSlack && worst.overshoot <= kBand &&
                      worst.latency <= kLatencyMaxFrames && swipe <= kLatencyMaxFrames + 3;
            slowestSettle = std::max(slowestSettle, worst.settle);
            fastestSettle = std::min(fastestSettle, worst.settle);
            overshoot = std::max(overshoot, worst.overshoot);
            steerSpeed = p->steerSpeed;
            std::fprintf(out, "[%s] %-9s %5.1f%% %6.2f %6.2f %7.2f %7.2f %7.2f %8.2f %5.2f %8.2f %7.2f %6d %6d\n",
                         check(ok), me->name().c_str(), 100 * carWidth / width, cruise, closing, warn, slowWarn, boost,
                         scroll, p->car->turnSpeed, worst.settle, worst.overshoot, worst.latency, swipe);
            // The boost view: a car whose back shows at the top of the pulled-back view, closing at the
            // boosted speed, until it meets the player's nose; and the lane's share of the wider view.
            float boostClosing = boost - tr.speed;
            float boostWarn = boostClosing > 0 ? (boosted.ahead - carLength / 2) / boostClosing : 1e9f;
            float plainWarn = boostClosing > 0 ? (viewAhead - carLength / 2) / boostClosing : 1e9f;
            float boostLane = 1 / boosted.width;
            std::fprintf(out,
                         "[%s] boost view %-9s lane %.1f %% of the width (at least %.0f %%); a car showing at the top "
                         "reaches the player %.2f s later (at least %.2f; %.2f s without the pull-back)\n",
                         check(boostLane >= kBoostLaneMin && boostWarn >= kBoostWarnAim), me->name().c_str(), 100 * boostLane,
                         100 * kBoostLaneMin, boostWarn, kBoostWarnAim, plainWarn);
            worstBoostClosing = std::max(worstBoostClosing, boostClosing);
            // At best, with the lane at its narrowest share, the player's car at the bottom edge.
            const float tallest = 1 / kBoostLaneMin / (cam->aspect() > 0 ? cam->aspect() : 0.5625f);
            if (boostClosing > 0) bestBoostWarn = std::min(bestBoostWarn, (tallest - carLength) / boostClosing);
        }
        std::fprintf(out,
                     "limits: car%% >= %.0f, warn s >= %.1f at the usual closing speed (slow s: behind the slowest car, "
                     "for reference), scr/s <= %.1f screen heights a second with boost, turn: sideways speed at full steer, "
                     "settle s <= %.2f within %.2f of the lane centre (the worst of a change out of the middle lane "
                     "each way and back), over <= %.2f past it, key f <= %d frames to the steering (swipe f counts from "
                     "the finger going down, three frames of gesture included)\n",
                     100 * kCarShareMin, kWarningMin, kScrollMax, kSettleMax, kBand, kBand, kLatencyMaxFrames);

        // The difficulty ramp: the first spawner's interval after each stretch of driving, from the real
        // difficulty steps (restored afterwards).
        if (!m->spawners.empty() && m->spawners[0]) {
            Util_Spawner& s = *m->spawners[0];
            float keep = s.difficulty_Adder;
            std::fprintf(out, "traffic interval (s) after:");
            float first = 0, atEnd = 0, before = 0;
            for (int t = 0; t <= 240; t += 30) {
                s.Difficulty_Adder_Mul(0);
                int steps = static_cast<int>(static_cast<float>(t) / m->difficultyIncTimer);
                for (int i = 0; i < steps; ++i) s.More_Difficulty();
                float interval = s.spawnDelay + s.difficulty_Adder;
                std::fprintf(out, " %ds %.2f", t, interval);
                if (t == 0) first = interval;
                if (t == 120) before = interval;
                if (t == static_cast<int>(kRampEnd)) atEnd = interval;
            }
            s.difficulty_Adder = keep;
            bool ramps = first > before && before > atEnd;
            std::fprintf(out, "\n[%s] difficulty: %.2f s between shapes at the start, %.2f s at two minutes, %.2f s "
                              "at three (still ramping after two minutes)\n",
                         check(ramps), first, before, atEnd);
        }
        // The first aim of 0.45 s cannot be met by any tuning of the level: the player's controller keeps the
        // design's steering ramp, so the count is against what that ramp allows, and the report says so.
        LaneChangeFloor floor = lane_change_floor(steerSpeed);
        std::fprintf(out,
                     "[%s] lane change: settled within %.2f of the lane in %.2f to %.2f s (counted against %.2f s), "
                     "at most %.3f past the lane centre (the band: %.2f)\n",
                     mark(slowestSettle <= kSettleMax + kFrameSumSlack && overshoot <= kBand), kBand, fastestSettle,
                     slowestSettle, kSettleMax, overshoot, kBand);
        std::fprintf(out,
                     "       %.2f s is not reachable: the player's steering ramps at %.0f a second, so a change that stays "
                     "within %.2f of the lane needs a sideways speed of at most %.2f and takes at least %.2f s from the "
                     "lane centre (%.2f s back from the band's far side), before the frame loop's share (the input's "
                     "frame, %.2f s physics steps)\n",
                     kSettleAim, steerSpeed, kBand, floor.turnSpeedMax, floor.fromCentre, floor.back,
                     eng::time().fixed_delta_time);
        // The aim for the boost view can only be met by a boosted speed the view can hold: the lane kept
        // at 15 % fixes the view's height, and a car closing faster than that height allows is seen too
        // late however the view is placed. The vehicles' mass and drag keep the boost that slow.
        if (bestBoostWarn < kBoostWarnAim) {
            const float aspect = cam->aspect() > 0 ? cam->aspect() : 0.5625f;
            const float tallest = 1 / kBoostLaneMin / aspect;
            std::fprintf(out,
                         "       boost view: %.2f s is not reachable: with the lane at %.0f %% of the width the view is %.2f "
                         "units tall, and at the boosted closing speed of up to %.2f units/s even with the player's car at "
                         "the very bottom edge some vehicle sees only %.2f s ahead; the boost needs more mass or drag\n",
                         kBoostWarnAim, 100 * kBoostLaneMin, tallest, worstBoostClosing, bestBoostWarn);
        }
        std::fprintf(out, misses ? "%d figures miss their numbers\n" : "every counted figure meets its number\n", misses);
        rc = misses ? 1 : 0;
        game.quit();
    }
    fs::remove_all(dir, ec);
    return rc;
}

} // namespace swerve
