/*
 * Turns lane requests into steering: a swipe or call moves targetLane, update compares it with the
 * car's x and eases the car's steer input, and Car::fixed_update does the actual moving. The same
 * update counts score from the distance driven and applies the boost. A contact with a traffic car
 * ends this flow: the controller disables itself, leaves the car braking, reports the crash and
 * asks for OnGameOver and Destory by name. Reset clears the score and the crash state and puts the
 * car back to full throttle, but does not enable the controller again.
 */
#include "driving/PlayerController.h"

#include "engine/log.h"
#include "engine/scene.h"
#include "input/Util_TouchInput.h"
#include "values/Util_GlobalValues.h"
#include "values/keys.h"

#include <algorithm>
#include <string>

std::function<void()> PlayerController::gameOverHandoff;
std::function<void(const std::string&, float, float, int32_t)> PlayerController::crashReport;

namespace {
// How far from the target lane's centre (world units) the car still steers toward it: inside the band
// it rolls straight, so the steer input settles instead of hunting round the centre.
constexpr float kLaneBand = 0.15f;
// The share of its remaining tilt a straight-running car loses each frame: a quick but visible recovery.
constexpr float kStraightenShare = 0.1f;
// A barrier hit during a lane change sends the target back toward the middle: 0.6 of the lane, rounded,
// is the next lane in from either side lane.
constexpr float kBarrierBounce = 0.6f;
} // namespace

void PlayerController::start() {
    car = object()->get_component<Car>();
    if (!car) eng::Log::error("PlayerController needs a Car on its own object", object());
    if (accLock && car) car->throttle = 1;
    // Lanes are whole x positions, so a car placed at 0.9 starts in lane 1 with nothing to steer
    // toward.
    curLane = targetLane = eng::round_to_int(object()->position().x);
    if (Util_TouchInput* touch = Util_TouchInput::instance.get()) {
        // The touch input outlives controllers that are replaced: a gone controller ignores the swipe.
        touch->OnSwipe += [self = eng::Ref<PlayerController>(this)](eng::Vec2 dir, float len) {
            if (PlayerController* p = self.get()) p->OnSwipe(dir, len);
        };
    }
}

// Measures from where the car is now, so road already behind it earns no score.
void PlayerController::on_enable() {
    oldDist = object()->position().y;
    ttlDist = 0;
}

void PlayerController::update() {
    eng::Vec3 pos = object()->position();
    curDist = pos.y;
    // A long frame can cover several units, hence a loop. Going from 10 to 12.4 scores 2 and
    // leaves oldDist at 12, so the remaining 0.4 counts toward the next point.
    while (curDist - oldDist >= 1) {
        const float* score = Util_GlobalValues::As_Float(Util_GlobalValues::Get_Value(values::keys::Score));
        Util_GlobalValues::Set_Value(values::keys::Score, Util_GlobalValues::Float((score ? *score : 0.0f) + 1), false);
        ttlDist += 1;
        oldDist += 1;
    }

    Car* c = car.get();
    eng::Rigidbody2D* body = c ? c->rb.get() : nullptr;
    if (!body) return;
    // With topSpeed 20 and boostAddSpeed 10 the boost pushes until 30, beyond the speed where the
    // throttle gives up. It comes before the steerLock check, so locked steering does not stop it.
    if (bst > 0 && c->velocity.y < c->topSpeed + boostAddSpeed) body->add_force({0, bst * boostForce});

    if (steerLock) return;
    float x = pos.x;
    curLane = eng::round_to_int(x);
    if (laneSwitching) {
        // For target lane 1 the car steers right below 0.85, left above 1.15 and straightens in
        // between.
        if (x < static_cast<float>(targetLane) - kLaneBand) {
            str = 1;
        } else if (x > static_cast<float>(targetLane) + kLaneBand) {
            str = -1;
        } else {
            str = 0;
            // The change ends only once the eased steer is back at zero, because any steer left
            // would make Car::fixed_update slide the car sideways again.
            if (c->steer == 0) {
                laneSwitching = false;
                body->set_velocity({0, body->velocity().y});
            }
        }
    }
    // At steerSpeed 4 the steer goes from 0 to 1 in a quarter of a second at any frame rate. It
    // lands exactly on its target, which the comparisons with zero rely on.
    c->steer = eng::move_towards(c->steer, str, steerSpeed * eng::time().delta_time);
    if (c->steer == 0) {
        if (body->velocity().x != 0) body->set_velocity({0, body->velocity().y});
        float rot = body->rotation();
        // The share is taken per frame: a tilt of 10 degrees becomes 9, then 8.1.
        if (rot != 0) body->set_rotation(rot + (0 - rot) * kStraightenShare);
    }
}

void PlayerController::on_contact_enter(const eng::Contact& contact) {
    if (car) car->Hit();
    // A missing other gives an empty tag and leaves at the next check, so the crash code below can
    // use contact.other.
    std::string tag = contact.other ? contact.other->tag() : std::string();
    // isDirty lets only the first crash through until Reset. The bounce starts from the lane the
    // car is in, not the one it wanted: in lane 1 on the way to 2, 0.6 rounds to 1 and the car
    // returns to lane 1.
    if (isDirty || tag != "Car") {
        // A barrier during a lane change: back toward the middle of the road.
        if (laneSwitching && tag == "Obstacle") targetLane = eng::round_to_int(static_cast<float>(curLane) * kBarrierBounce);
        return;
    }
    set_enabled(false);
    isDirty = true;
    // The car keeps running its own physics step, so these last inputs are what bring it to a
    // stop.
    if (car) {
        car->steer = 0;
        car->throttle = 0;
        car->breaks = 1;
    }
    steerLock = true;
    std::string collInfo = object()->name() + "->" + contact.other->name();
    // This is the velocity Car stored in its last physics step, not a fresh reading from the body.
    float speed = car ? car->velocity.length() : 0.0f;
    if (crashReport) crashReport(collInfo, object()->position().y, speed, curLane);
    else eng::Log::warning("Crash " + collInfo + " not reported: no application manager", object());
    invoke("OnGameOver", 0);
    invoke("Destory", 0);
}

void PlayerController::Set_Breaks(float value) {
    brk = value;
    if (car) car->breaks = value;
}

// Gives up any lane asked for by aiming at the current one. The value lasts only while no lane
// change is under way, since update overwrites str during one.
void PlayerController::Set_Steer(float value) {
    str = value;
    targetLane = curLane;
}

// Counts from the target, not the current lane, so two quick calls to the right from lane -1 lead
// to lane 1. Zero keeps the target but still makes the car centre on it. No limit is put on the
// lane number.
void PlayerController::Switch_Lane(int val) {
    if (val > 0) ++targetLane;
    else if (val < 0) --targetLane;
    laneSwitching = true;
}

void PlayerController::Set_Lane(int val) {
    targetLane = val;
    laneSwitching = true;
}

void PlayerController::OnSwipe(eng::Vec2 dir, float) {
    // Any sideways part counts, however small, and the length is ignored; only a purely vertical
    // swipe does nothing.
    if (dir.x == 0) return;
    targetLane += dir.x > 0 ? 1 : -1;
    laneSwitching = true;
    eng::Log::info(dir.x > 0 ? "SwipeRight" : "SwipeLeft");
}

void PlayerController::Reset() {
    Util_GlobalValues::Set_Value(values::keys::Score, Util_GlobalValues::Float(0.0f), false);
    // Distance restarts from 0, so a car left further up the road needs on_enable to run
    // afterwards, or update would score the whole stretch at once.
    oldDist = curDist = ttlDist = 0;
    Car* c = car.get();
    if (!c) {
        eng::Log::error("PlayerController has no Car to reset", object());
        return;
    }
    // Puts the car on the nearest of lanes -1 to 1, so one in lane 2 goes to 1, and keeps its
    // place along the road.
    if (eng::Rigidbody2D* body = c->rb.get())
        body->move_position({static_cast<float>(std::clamp(curLane, -1, 1)), body->position().y});
    c->Reset();
    steerLock = false;
    // Car::Reset does not touch the inputs, so the full brake set by a crash has to be released
    // here.
    c->breaks = 0;
    c->throttle = 1;
    isDirty = false;
}

void PlayerController::OnGameOver() {
    if (gameOverHandoff) gameOverHandoff();
    else eng::Log::warning("OnGameOver: no gameplay manager to end the run", object());
}

void PlayerController::Destory() {
    if (car) car->Destroy();
}

// on_contact_enter asks for OnGameOver and Destory by these strings, so the spelling has to stay
// the same in both places.
ENG_REGISTER_COMPONENT(PlayerController,
    t.field("car", &PlayerController::car);
    t.field("accLock", &PlayerController::accLock);
    t.field("steerLock", &PlayerController::steerLock);
    t.field("steerSpeed", &PlayerController::steerSpeed);
    t.field("boostForce", &PlayerController::boostForce);
    t.field("boostAddSpeed", &PlayerController::boostAddSpeed);
    t.field("acc", &PlayerController::acc);
    t.field("brk", &PlayerController::brk);
    t.field("str", &PlayerController::str);
    t.field("bst", &PlayerController::bst);
    t.field("oldDist", &PlayerController::oldDist);
    t.field("curDist", &PlayerController::curDist);
    t.field("ttlDist", &PlayerController::ttlDist);
    t.field("isDirty", &PlayerController::isDirty);
    t.field("laneSwitching", &PlayerController::laneSwitching);
    t.field("curLane", &PlayerController::curLane);
    t.field("targetLane", &PlayerController::targetLane);
    t.op("Set_Throttle", &PlayerController::Set_Throttle);
    t.op("Set_Breaks", &PlayerController::Set_Breaks);
    t.op("Set_Steer", &PlayerController::Set_Steer);
    t.op("Set_Boost", &PlayerController::Set_Boost);
    t.op("Switch_Lane", &PlayerController::Switch_Lane);
    t.op("Set_Lane", &PlayerController::Set_Lane);
    t.op_fn<eng::Vec2>("OnSwipe", [](PlayerController& p, eng::Vec2 dir) { p.OnSwipe(dir, dir.length()); });
    t.op("Reset", &PlayerController::Reset);
    t.op("OnGameOver", &PlayerController::OnGameOver);
    t.op("Destory", &PlayerController::Destory);
);
