#include "driving/AIController.h"

#include "driving/Car.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/physics_world.h"
#include "engine/random.h"
#include "engine/rigidbody2d.h"
#include "engine/scene.h"
#include "engine/time.h"

#include <algorithm>
#include <cmath>

namespace {
// The most a look-ahead brakes, with the car ahead touching the ray's start: traffic eases off rather
// than stops, so it keeps rolling behind slower cars.
constexpr float kLookAheadBrake = 0.25f;
// How far from the target lane's centre (world units) the car still steers toward it.
constexpr float kLaneBand = 0.15f;
// The share of its tilt a car keeps each frame once a lane change has ended: it straightens gradually.
constexpr float kTiltKept = 0.9f;
// The look-ahead ray starts this far ahead of the car's centre, past its own collider.
constexpr float kRayStart = 1;

bool tagged(const eng::Contact& c, const char* tag) {
    return (c.other && c.other->tag() == tag) || (c.other_body && c.other_body->tag() == tag);
}
} // namespace

namespace {
std::vector<AIController*>& live_list() {
    static std::vector<AIController*> l = [] {
        std::vector<AIController*> v;
        v.reserve(128); // more than the road ever holds, so placing traffic does not allocate
        return v;
    }();
    return l;
}
} // namespace

const std::vector<AIController*>& AIController::live() { return live_list(); }

void AIController::awake() { live_list().push_back(this); }

void AIController::on_destroy() {
    auto& l = live_list();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i] == this) {
            l[i] = l.back();
            l.pop_back();
            break;
        }
}

eng::Rigidbody2D* AIController::body() const {
    if (car && car->rb) return car->rb.get();
    return object()->get_component<eng::Rigidbody2D>();
}

void AIController::Set_Type(Type t) {
    type = t;
    if (t == Type::SwitchOnceIf || t == Type::SwitchNonstop) {
        invoke("Delay_Switch", initialSwitchDelay);
        switchAt = eng::time().time + initialSwitchDelay;
    }
}

void AIController::update() {
    float now = eng::time().time;
    // The side of the next change is chosen as the indicator comes on, and the change keeps it.
    if (switchAt >= 0 && nextSide == 0 && now >= switchAt - signalLead) {
        float x = object()->position().x;
        int lane = eng::round_to_int(x);
        nextTarget_ = lane != 0 ? 0 : (eng::Random::range(0, 2) == 0 ? -1 : 1);
        nextSide = static_cast<float>(nextTarget_) > x ? 1 : -1;
    }
    // A car that ran into another straightens and slides back to the middle of the nearest lane.
    if (isDirty && !laneSwitching)
        if (eng::Rigidbody2D* rb = body()) {
            if (rb->rotation() != 0) rb->set_rotation(std::fabs(rb->rotation()) < 0.05f ? 0 : rb->rotation() * settleTilt);
            if (rb->angular_velocity() != 0) rb->set_angular_velocity(0);
            float x = object()->position().x;
            float off = static_cast<float>(eng::round_to_int(x)) - x;
            float vx = std::clamp(off * settleGain, -settleSpeed, settleSpeed);
            if (std::fabs(off) < 0.01f) vx = 0;
            if (vx != rb->velocity().x) rb->set_velocity({vx, rb->velocity().y});
        }
}

void AIController::start() {
    car = object()->get_component<Car>();
    if (!car) {
        eng::Log::error("AIController: no Car on the traffic car", object());
        return;
    }
    car->throttle = 1;
    // The car enters the road already at its top speed; its own set-up (which stops it) ran before.
    if (eng::Rigidbody2D* rb = body()) rb->set_velocity({0, car->topSpeed});
    invoke_repeating("Traffic_Check", collCheckDelta, collCheckDelta);
}

void AIController::Traffic_Check() {
    if (!car) return;
    eng::Vec3 p = object()->position();
    eng::RayHit hit = eng::ray_cast({p.x, p.y + kRayStart}, {0, 1}, collCheckDist, 1u << kTrafficLayer);
    if (!hit) return; // nothing ahead: keep whatever the last look-ahead chose
    float f = eng::clamp01(hit.distance / collCheckDist);
    car->throttle = f;
    car->breaks = (1 - f) * kLookAheadBrake;
}

void AIController::Delay_Switch() { start_routine(Switch_Lane()); }

eng::Routine AIController::Switch_Lane() {
    // Traffic alternates between the middle lane and a side lane; two lanes out goes straight to the middle.
    curLane = eng::round_to_int(object()->position().x);
    if (curLane != 0) targetLane = 0;
    else targetLane = nextSide != 0 && nextTarget_ != 0 ? nextTarget_ : (eng::Random::range(0, 2) == 0 ? -1 : 1);
    switchAt = -1;
    nextSide = 0;
    laneSwitching = true;
    for (;;) {
        if (!car) co_return;
        float x = object()->position().x;
        curLane = eng::round_to_int(x);
        float lane = static_cast<float>(targetLane);
        str = x < lane - kLaneBand ? 1.0f : (x > lane + kLaneBand ? -1.0f : 0.0f);
        if (str == 0 && car->steer == 0) break;
        car->steer = eng::move_towards(car->steer, str, steerSpeed * eng::time().delta_time);
        co_await eng::wait_frame();
    }
    laneSwitching = false;
    if (eng::Rigidbody2D* rb = body()) {
        rb->set_velocity({0, rb->velocity().y});
        if (rb->rotation() != 0) rb->set_rotation(rb->rotation() * kTiltKept);
    }
    co_await eng::wait_frame();
    if (type == Type::SwitchNonstop) {
        invoke("Delay_Switch", switchDelay);
        switchAt = eng::time().time + switchDelay;
    }
}

void AIController::on_contact_enter(const eng::Contact& c) {
    if (isDirty || !tagged(c, "Car") || !car) return;
    isDirty = true;
    car->throttle = 0;
    car->breaks = 1;
}

void AIController::on_overlap_enter(const eng::Contact& c) {
    if (c.other && c.other->tag() == "Finish") scene().destroy(object());
}

void AIController::Reset() {
    if (car) car->Reset();
    scene().destroy(object());
    isDirty = false;
}

// Scene data (for a controller placed by the designer; the traffic spawner adds its own at run time):
// car, type ("SingleLane"), initialSwitchDelay (5 s), switchDelay (1 s), steerSpeed (3 per second),
// collCheckDelta (1 s), collCheckDist (14 units); laneSwitching, curLane, targetLane, str, isDirty are state.
ENG_REGISTER_COMPONENT(AIController,
    t.field("car", &AIController::car);
    t.field("type", &AIController::type);
    t.field("initialSwitchDelay", &AIController::initialSwitchDelay);
    t.field("switchDelay", &AIController::switchDelay);
    t.field("steerSpeed", &AIController::steerSpeed);
    t.field("laneSwitching", &AIController::laneSwitching);
    t.field("curLane", &AIController::curLane);
    t.field("targetLane", &AIController::targetLane);
    t.field("str", &AIController::str);
    t.field("collCheckDelta", &AIController::collCheckDelta);
    t.field("collCheckDist", &AIController::collCheckDist);
    t.field("isDirty", &AIController::isDirty);
    t.field("signalLead", &AIController::signalLead);
    t.field("settleTilt", &AIController::settleTilt);
    t.field("settleGain", &AIController::settleGain);
    t.field("settleSpeed", &AIController::settleSpeed);
    t.field("switchAt", &AIController::switchAt);
    t.field("nextSide", &AIController::nextSide);
    t.op_fn<int>("Set_Type", [](AIController& a, int v) {
        if (v < 0 || v > 3) {
            eng::Log::error("Set_Type: no traffic type " + std::to_string(v), a.object());
            return;
        }
        a.Set_Type(static_cast<AIController::Type>(v));
    });
    t.op("Traffic_Check", &AIController::Traffic_Check);
    t.op("Delay_Switch", &AIController::Delay_Switch);
    t.op("Reset", &AIController::Reset);
);
