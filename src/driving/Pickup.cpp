#include "driving/Pickup.h"

#include "engine/scene.h"
#include "engine/time.h"
#include "values/Util_GlobalValues.h"
#include "values/keys.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
std::vector<Pickup*>& live_list() {
    static std::vector<Pickup*> l = [] {
        std::vector<Pickup*> v;
        v.reserve(256); // the pools' limits together, so laying out a column does not allocate
        return v;
    }();
    return l;
}

void drop(Pickup* p) {
    auto& l = live_list();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i] == p) {
            l[i] = l.back();
            l.pop_back();
            return;
        }
}
} // namespace

void (*Pickup::collected)(const Pickup&) = nullptr;

const std::vector<Pickup*>& Pickup::live() { return live_list(); }

void Pickup::on_enable() {
    drop(this);
    live_list().push_back(this);
}

void Pickup::on_disable() { drop(this); }

void Pickup::on_destroy() { drop(this); }

void Pickup::update() {
    if (!autoRotate) return;
    float dt = time().delta_time;
    object()->set_local_rotation(object()->local_rotation() + rotation * dt);
}

void Pickup::on_overlap_enter(const eng::Contact& c) {
    if (!c.other) return;
    const std::string& tag = c.other->tag();
    if (tag == "Finish") JobDone();
    else if (tag == "Player") OnPickup();
}

namespace {
// Adds a whole amount to an integer total and writes it to the preference store's working state; the
// game over commits it, so a kill during a run loses that run's pickups and nothing before them. The sum
// stops at the ends of the integer range instead of wrapping.
void add_saved(const char* key, float amount) {
    const int32_t* have = Util_GlobalValues::As_Int(Util_GlobalValues::Get_Value(key));
    double sum = static_cast<double>(have ? *have : 0) + std::trunc(static_cast<double>(amount));
    if (std::isnan(sum)) sum = have ? *have : 0;
    sum = std::clamp(sum, double{INT32_MIN}, double{INT32_MAX});
    Util_GlobalValues::Set_Value(key, Util_GlobalValues::Int(static_cast<int32_t>(sum)), true);
}
} // namespace

void Pickup::OnPickup() {
    switch (type) {
    case PickupType::Coin:
        if (collected) collected(*this);
        if (std::isfinite(value)) coinsTotal += static_cast<int64_t>(std::clamp(std::trunc(value), -1e9f, 1e9f));
        add_saved(values::keys::Coin, value);
        JobDone();
        break;
    case PickupType::Gem:
        if (collected) collected(*this);
        add_saved(values::keys::Gem, value);
        JobDone();
        break;
    case PickupType::Magnet:
    case PickupType::Shield:
    case PickupType::Boost:
        break; // no effect yet: the pickup stays on the road
    }
}

void Pickup::JobDone() {
    if (!originPool) {
        scene().destroy(object());
        return;
    }
    object()->set_rotation({0, 0, 0});
    originPool->Return_To_Pool(object());
}

// Scene data: type ("Coin"), value (0), duration (0), originPool (none; the coin stack sets it),
// autoRotate (false), rotation ([1, 1, 1] degrees per second).
ENG_REGISTER_COMPONENT(Pickup,
    t.field("type", &Pickup::type);
    t.field("value", &Pickup::value);
    t.field("duration", &Pickup::duration);
    t.field("originPool", &Pickup::originPool);
    t.field("autoRotate", &Pickup::autoRotate);
    t.field("rotation", &Pickup::rotation);
    t.op("OnPickup", &Pickup::OnPickup);
    t.op("JobDone", &Pickup::JobDone);
);
