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
    // Fewest items in a column. Default 10.
    int minCount = 10;
    // One more than the most items in a column. Default 20; keep it above minCount.
    int maxCount = 20;
    // Distance between neighbouring items up the road, world units. Default 0.5.
    float spacing = 0.5f;

    void on_enable() override;
};
