// A column of coins and gems on the road. Each time it is enabled it moves sideways by a random lane
// and lines up a random number of pickups taken from three pools: mostly silver, sometimes gold,
// rarely a gem.
#pragma once

#include "engine/object.h"
#include "engine/scene.h"
#include "scene_utils/Util_ObjPool.h"

class CoinStack : public eng::Component {
public:
    // The pickup templates, for the designer's reference; the items themselves come from the pools.
    const eng::Template* coinSilverTemplate = nullptr;
    const eng::Template* coinGoldTemplate = nullptr;
    const eng::Template* gemTemplate = nullptr;
    eng::Ref<Util_ObjPool> coinSilverPool;
    eng::Ref<Util_ObjPool> coinGoldPool;
    eng::Ref<Util_ObjPool> gemPool;
    // Fewest items in a column. Default 10; 0 to kMaxItems.
    int minCount = 10;
    // One more than the most items in a column. Default 20; keep it above minCount, up to kMaxItems + 1.
    int maxCount = 20;
    // Distance between neighbouring items up the road, world units. Default 0.5.
    float spacing = 0.5f;

    // Items one column lays out at most, whatever the counts ask: a column is a screen or two of road.
    static constexpr int kMaxItems = 200;

    // Whether a count outside 0..kMaxItems has been reported: once per stack is enough.
    bool countLogged = false;

    void on_built() override;
    void on_enable() override;
};
