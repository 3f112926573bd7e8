/*
 * Moves the car by reading three inputs, throttle, breaks and steer, once each physics step and
 * turning them into forces, drag, rotation and sideways speed on the body. Set_Up must come first:
 * it finds the body, works out the full-throttle and full-brake forces and ends in Reset, and
 * until a body is found fixed_update does nothing. Destroy and Reset are a pair, one showing the
 * wreck and the other bringing back the intact look and a body at rest. Get_Ready collects the
 * sounds and the explosion from the car's children, then runs Set_Up again.
 */
#include "driving/Car.h"

#include "engine/log.h"
#include "engine/random.h"
#include "engine/scene.h"

#include <string>

void Car::on_built() {
    // A vehicle is given its controller (the player's or a traffic car's) after it is copied.
    object()->reserve_components(object()->components().size() + 1);
}

void Car::start() { Set_Up(); }

void Car::Set_Up() {
    rb = object()->get_component<eng::Rigidbody2D>();
    if (!rb) {
        eng::Log::error("Car needs a Rigidbody2D on its own object", object());
        return;
    }
    rb->set_center_of_mass(com);
    // The two forces are worked out only here, so a later change to mas, acc or brk does nothing
    // to them until Set_Up runs again. With mas 100 and acc 10 full throttle pushes with 1000.
    frc = mas * acc;
    stp = mas * brk;
    rb->set_mass(mas);
    // The sequence has to be found before Reset, which starts it playing.
    if (carBlender) carRunning = carBlender->find("Run");
    Reset();
}

// The draw leaves out its upper end: a paintJobCount of 3 gives variant 0, 1 or 2, and a count of
// 0 paints variant 0.
void Car::on_enable() {
    if (paintJobInfo.empty()) return;
    PaintJob(paintJobCount > 0 ? eng::Random::range(0, paintJobCount) : 0);
}

void Car::fixed_update() {
    eng::Rigidbody2D* body = rb.get();
    if (!body) return;
    // `spd` is still the previous step's speed here: the throttle and brakes react one step late.
    if (throttle > 0) {
        body->set_linear_drag(frx);
        if (spd < topSpeed) {
            eng::Vec2 push{0, frc * throttle};
            if (relative) body->add_relative_force(push);
            else body->add_force(push);
        }
    } else {
        body->set_linear_drag(drg + frx);
        // Drag takes a share of the remaining speed, so on its own it would let the car creep on
        // ever more slowly instead of stopping.
        if (spd < minSpdThresh) body->set_velocity({0, 0});
    }
    if (breaks > 0 && spd > 0) {
        eng::Vec2 hold{0, -stp * breaks};
        if (relative) body->add_relative_force(hold);
        else body->add_force(hold);
    }
    // At zero steer nothing here undoes the last tilt or sideways speed; PlayerController::update
    // does that for the player's car.
    if (steer != 0) {
        if (relative) {
            body->set_rotation(body->rotation() - steer * turnSpeed);
        } else {
            // The tilt is set outright rather than added up: steer 0.5 with turnAngle 10 holds the
            // car at -5 degrees however many steps pass.
            body->set_rotation(-(steer * turnAngle));
            body->set_velocity({steer * turnSpeed, body->velocity().y});
        }
    }
    velocity = body->velocity();
    // A brake push can carry the car past standstill; cutting only the backward part keeps its
    // sideways motion.
    if (velocity.y < 0) {
        velocity.y = 0;
        body->set_velocity({velocity.x, 0});
    }
    spd = body->velocity().length();
    // Speed covers a quarter of the sequence: 10 of a topSpeed of 20 gives position 0.125 plus
    // audTimer, and anything from topSpeed up stays at 0.25 plus audTimer.
    if (carRunning) carRunning.set_normalized_position(eng::clamp01(spd / topSpeed) * 0.25f + audTimer);
}

// Leaves the throttle, breaks and steer inputs, the paint and the position as they are; a caller
// that wants those changed sets them itself.
void Car::Reset() {
    wreckFx = {};
    if (eng::Rigidbody2D* body = rb.get()) {
        body->set_rotation(0);
        body->set_angular_velocity(0);
        body->set_velocity({0, 0});
    }
    if (visualBody) visualBody->set_active(true);
    if (deadBody) deadBody->set_active(false);
    if (carRunning) {
        carRunning.play();
        carRunning.set_normalized_position(0);
    }
}

void Car::Destroy() {
    if (carRunning) carRunning.stop();
    if (eng::Object* fx = explosion.get()) {
        if (eng::Object* copy = scene().instantiate(fx, object())) {
            // The copy is made under the car and then detached, so it does not follow the car or
            // depend on it staying active.
            copy->set_parent(nullptr, true);
            copy->set_active(true);
            wreckFx = eng::Ref<eng::Object>(copy);
        }
    } else {
        eng::Log::error("Car has no explosion to show", object());
    }
    if (destroyedPaintJob >= 0) PaintJob(destroyedPaintJob);
    if (visualBody) visualBody->set_active(false);
    if (deadBody) deadBody->set_active(true);
}

// Each entry is checked on its own, so one that does not fit is logged and skipped while the
// others are still painted. With two materials in matRef only variants 0 and 1 fit.
void Car::PaintJob(int indexPaint) {
    for (const PaintJobInfo& info : paintJobInfo) {
        eng::Renderer* rend = info.mRend.get();
        if (!rend || indexPaint < 0 || indexPaint >= static_cast<int>(info.matRef.size()) || info.targetMatIndex < 0 ||
            info.targetMatIndex >= rend->material_count()) {
            eng::Log::error("Paint job " + std::to_string(indexPaint) + " does not fit paint entry '" + info.name + "'",
                            object());
            continue;
        }
        rend->set_shared_material(info.targetMatIndex, info.matRef[static_cast<size_t>(indexPaint)]);
    }
}

// Finds the parts by child order alone, so reordering the holder's children would hand out the
// wrong ones. If the holder does not fit, it returns before changing anything and Set_Up is not
// run.
void Car::Get_Ready() {
    eng::Object* holder = object()->child(1);
    if (!holder || holder->child_count() < 4) {
        eng::Log::error("Car effects holder missing: child 1 needs two hit sounds, the engine sound and the explosion",
                        object());
        return;
    }
    hitSounds.assign(2, nullptr);
    hitSounds[0] = holder->child(0)->get_component<eng::AudioSource>();
    hitSounds[1] = holder->child(1)->get_component<eng::AudioSource>();
    carBlender = holder->child(2)->get_component<eng::AudioBlender>();
    explosion = holder->child(3);
    Set_Up();
}

void Car::Hit() {
    if (hitSounds.empty()) return;
    // A slot may be null when a child had no audio source; drawing that one makes the hit silent.
    eng::Ref<eng::AudioSource>& s = hitSounds[static_cast<size_t>(eng::Random::range(0, static_cast<int>(hitSounds.size())))];
    if (s) s->play();
}

ENG_REGISTER_COMPONENT(Car,
    t.field("acc", &Car::acc);
    t.field("brk", &Car::brk);
    t.field("drg", &Car::drg);
    t.field("mas", &Car::mas);
    t.field("frx", &Car::frx);
    t.field("relative", &Car::relative);
    t.field("topSpeed", &Car::topSpeed);
    t.field("turnSpeed", &Car::turnSpeed);
    t.field("turnAngle", &Car::turnAngle);
    t.field("minSpdThresh", &Car::minSpdThresh);
    t.field("com", &Car::com);
    t.field("throttle", &Car::throttle);
    t.field("breaks", &Car::breaks);
    t.field("steer", &Car::steer);
    t.field("velocity", &Car::velocity);
    t.field("explosion", &Car::explosion);
    t.field("rb", &Car::rb);
    t.field("visualBody", &Car::visualBody);
    t.field("deadBody", &Car::deadBody);
    t.field("frc", &Car::frc);
    t.field("stp", &Car::stp);
    t.field("spd", &Car::spd);
    t.field("audTimer", &Car::audTimer);
    t.field("paintJobInfo", &Car::paintJobInfo);
    t.field("paintJobCount", &Car::paintJobCount);
    t.field("destroyedPaintJob", &Car::destroyedPaintJob);
    t.field("carBlender", &Car::carBlender);
    t.field("carRunning", &Car::carRunning);
    t.field("hitSounds", &Car::hitSounds);
    t.op("Set_Throttle", &Car::Set_Throttle);
    t.op("Set_Breaks", &Car::Set_Breaks);
    t.op("Set_Steer", &Car::Set_Steer);
    t.op("Reset", &Car::Reset);
    t.op("Destroy", &Car::Destroy);
    t.op("PaintJob", &Car::PaintJob);
    t.op("Get_Ready", &Car::Get_Ready);
    t.op("Hit", &Car::Hit);
);
