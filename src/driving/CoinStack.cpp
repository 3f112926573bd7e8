#include "driving/CoinStack.h"

#include "driving/Pickup.h"
#include "engine/log.h"
#include "engine/random.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {
// Degrees between the spin phases of neighbouring items: not a divisor of 180, so no two neighbours
// match and a column looks turned at random.
constexpr float kSpinPhaseStep = 67;
} // namespace

void CoinStack::on_built() {
    // The column's items become children of the stack: room for the longest column it lays out.
    object()->reserve_children(static_cast<size_t>(std::clamp(std::max(minCount, maxCount), 0, kMaxItems)));
}

void CoinStack::on_enable() {
    // Random::range on whole numbers excludes its top, as maxCount does.
    int count = minCount < maxCount ? eng::Random::range(minCount, maxCount) : minCount;
    if (count < 0 || count > kMaxItems) {
        if (!countLogged) eng::Log::warning("CoinStack: " + std::to_string(count) + " items asked for, " +
                                                std::to_string(kMaxItems) + " at most are laid out", object());
        countLogged = true;
        count = std::clamp(count, 0, kMaxItems);
    }
    int shift = eng::Random::range(-1, 2);
    object()->translate({static_cast<float>(shift), 0, 0});
    bool missingLogged = false;
    for (int i = 0; i < count && !eng::Scene::stop_requested(); ++i) {
        Util_ObjPool* pool = coinSilverPool.get();
        if (eng::Random::value() < 0.1f) pool = eng::Random::value() < 0.1f ? gemPool.get() : coinGoldPool.get();
        if (!pool) {
            if (!missingLogged) eng::Log::warning("CoinStack: a pool is not set", object());
            missingLogged = true;
            continue;
        }
        eng::Object* item = pool->Take_From_Pool();
        if (!item) continue; // the pool is at its limit: a gap in the column
        if (auto* p = item->get_component<Pickup>()) p->originPool = pool;
        item->set_parent(object(), true);
        item->set_local_position({0, spacing * static_cast<float>(i), 0});
        // Each item turns at its own phase, so a column never shows its edges all at once.
        item->set_local_rotation({0, std::fmod(kSpinPhaseStep * static_cast<float>(i), 360.0f), 0});
    }
}

// Scene data: coinSilverTemplate, coinGoldTemplate, gemTemplate (templates, for reference),
// coinSilverPool, coinGoldPool, gemPool (Util_ObjPool), minCount (10), maxCount (20, exclusive),
// spacing (0.5 world units).
ENG_REGISTER_COMPONENT(CoinStack,
    t.field("coinSilverTemplate", &CoinStack::coinSilverTemplate);
    t.field("coinGoldTemplate", &CoinStack::coinGoldTemplate);
    t.field("gemTemplate", &CoinStack::gemTemplate);
    t.field("coinSilverPool", &CoinStack::coinSilverPool);
    t.field("coinGoldPool", &CoinStack::coinGoldPool);
    t.field("gemPool", &CoinStack::gemPool);
    t.field("minCount", &CoinStack::minCount);
    t.field("maxCount", &CoinStack::maxCount);
    t.field("spacing", &CoinStack::spacing);
);
