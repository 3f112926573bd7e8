#include "flow/NearMiss.h"

#include "driving/Car.h"
#include "driving/PlayerController.h"
#include "engine/box_collider2d.h"
#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/ui_rect.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

NearMiss* NearMiss::inst = nullptr;

namespace {

// Half the width and half the length of a car as its collider lies on the road (world units).
eng::Vec2 half_size(const eng::Object* o) {
    eng::Vec3 s = o->lossy_scale();
    if (auto* box = o->get_component<eng::BoxCollider2D>())
        return {std::abs(box->size().x * s.x) / 2, std::abs(box->size().y * s.y) / 2};
    return {0.3f, 0.6f};
}

} // namespace

void NearMiss::awake() {
    inst = this;
    passing_.reserve(64); // more traffic than the road ever holds beside the player
    eng::Ref<NearMiss> self(this);
    GamePlayManager::onRunStart += [self] {
        if (NearMiss* n = self.get()) n->Run_Start();
    };
    if (pop) pop->object()->set_active(false);
}

void NearMiss::on_destroy() {
    if (inst == this) inst = nullptr;
}

void NearMiss::Run_Start() {
    runCount = 0;
    runCoins = 0;
    passing_.clear();
}

void NearMiss::Near_Miss() {
    GamePlayManager* gpm = GamePlayManager::inst;
    PlayerController* pc = gpm ? gpm->playerController.get() : nullptr;
    if (!pc || !GamePlayManager::isPlaying || pc->isDirty) return;
    pay(pc->object()->position(), pc->bst > 0);
}

void NearMiss::update() {
    if (popAge >= 0) {
        popAge += eng::time().delta_time;
        if (popAge >= popSeconds) {
            popAge = -1;
            if (pop) pop->object()->set_active(false);
        }
    }
    GamePlayManager* gpm = GamePlayManager::inst;
    PlayerController* pc = gpm ? gpm->playerController.get() : nullptr;
    eng::Object* traffic = gpm ? gpm->trafficContainer.get() : nullptr;
    if (!pc || !traffic || !GamePlayManager::isPlaying || pc->isDirty || !pc->object()->active_in_hierarchy()) {
        passing_.clear();
        return;
    }
    const eng::Object* me = pc->object();
    eng::Vec3 at = me->position();
    eng::Vec2 mine = half_size(me);
    if (popAge >= 0) move_pop(at);

    // Cars that went away (destroyed, pooled, switched off) are no longer being passed.
    passing_.erase(std::remove_if(passing_.begin(), passing_.end(),
                                  [](const Passing& p) { return !p.car || !p.car->active_in_hierarchy(); }),
                   passing_.end());
    for (int i = 0; i < traffic->child_count(); ++i) {
        eng::Object* car = traffic->child(i);
        if (!car->active_in_hierarchy()) continue;
        eng::Vec3 pos = car->position();
        eng::Vec2 theirs = half_size(car);
        float dy = pos.y - at.y;
        float reach = mine.y + theirs.y; // side by side while the centres are closer than this along the road
        float side = std::abs(pos.x - at.x) - mine.x - theirs.x;
        auto it = std::find_if(passing_.begin(), passing_.end(), [car](const Passing& p) { return p.car.get() == car; });
        if (std::abs(dy) <= reach) {
            if (it == passing_.end()) {
                if (passing_.size() < passing_.capacity()) passing_.push_back({eng::Ref<eng::Object>(car), side});
            } else {
                it->closest = std::min(it->closest, side);
            }
        } else if (it != passing_.end()) {
            // Behind the player now: passed. Ahead again (the player fell back): not passed after all.
            bool passed = dy < 0;
            float closest = it->closest;
            passing_.erase(it);
            if (passed && closest >= 0 && closest < gap) pay(at, pc->bst > 0);
        }
    }
}

void NearMiss::pay(eng::Vec3 at, bool boosting) {
    int32_t n = static_cast<int32_t>(std::lround(static_cast<float>(coins) * (boosting ? boostFactor : 1.0f)));
    n = std::max<int32_t>(0, n);
    using GV = Util_GlobalValues;
    // Written with saving, as a pickup is; the run's end commits it.
    GV::Set_Value(GameManager::GV_COIN, GV::Int(values::read_int(GameManager::GV_COIN) + n), true);
    runCount += 1;
    runCoins += n;
    total += 1;
    totalCoins += n;
    if (eng::UIText* t = pop.get()) {
        char text[16];
        std::snprintf(text, sizeof text, "+%d", static_cast<int>(n));
        t->set_text(text);
        t->object()->set_active(true);
        popAge = 0;
        move_pop(at);
    }
    onNearMiss(n, at);
}

void NearMiss::move_pop(eng::Vec3 car) {
    eng::UIText* t = pop.get();
    const eng::Camera* cam = eng::Camera::main();
    if (!t || !cam) return;
    auto* rect = t->object()->get_component<eng::UIRect>();
    eng::Object* parent = t->object()->parent();
    if (!rect || !parent) return;
    float scale = eng::ui_layout(parent).scale;
    if (scale <= 0) return;
    float share = popSeconds > 0 ? std::clamp(popAge / popSeconds, 0.0f, 1.0f) : 1.0f;
    eng::Vec2 p = cam->world_to_screen_point(car);
    // Just above the car's nose, rising and fading.
    rect->anchor_min = rect->anchor_max = {0, 0};
    rect->set_anchored_position({p.x / scale, p.y / scale + 110 + popRise * share});
    eng::Color c = t->color;
    c.a = 1 - share * share;
    t->set_color(c);
}

// Scene data (defaults in brackets): gap [0.3], coins [2], boostFactor [2], popSeconds [0.9], popRise [140],
// pop (a UI text under a full-screen rect of the canvas).
ENG_REGISTER_COMPONENT(NearMiss,
    t.field("gap", &NearMiss::gap);
    t.field("coins", &NearMiss::coins);
    t.field("boostFactor", &NearMiss::boostFactor);
    t.field("popSeconds", &NearMiss::popSeconds);
    t.field("popRise", &NearMiss::popRise);
    t.field("pop", &NearMiss::pop);
    t.field("runCount", &NearMiss::runCount);
    t.field("runCoins", &NearMiss::runCoins);
    t.field("popAge", &NearMiss::popAge);
    t.op("Run_Start", &NearMiss::Run_Start);
    t.op("Near_Miss", &NearMiss::Near_Miss);
);
