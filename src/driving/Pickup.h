// A coin, gem or power-up lying on the road. The player's vehicle (an object tagged "Player" riding with
// it) collects it; the removal zone ("Finish") behind the player takes it off the road. Either way it
// goes back to the pool that handed it out.
#pragma once

#include "engine/object.h"
#include "scene_utils/Util_ObjPool.h"

#include <array>
#include <cstdint>
#include <vector>

class Pickup : public eng::Component {
public:
    enum class PickupType { Coin = 0, Gem = 1, Magnet = 2, Shield = 3, Boost = 4 };

    PickupType type = PickupType::Coin;
    // Amount added to "Coin" or "Gem" when collected, cut toward zero to a whole number. Default 0.
    float value = 0;
    // Not read by anything yet; kept for power-ups that would last a while. Seconds, default 0.
    float duration = 0;
    // The pool this pickup goes back to; set by the coin stack that laid it out. None: destroyed instead.
    eng::Ref<Util_ObjPool> originPool;
    // Spin for show: off by default.
    bool autoRotate = false;
    // Degrees per second about the pickup's own x, y and z axes. Default (1, 1, 1).
    eng::Vec3 rotation{1, 1, 1};

    // The pickups on the road now, in no order (the drawing of their glow walks them).
    static const std::vector<Pickup*>& live();
    // Told of every pickup collected, just before it leaves the road (the sparkle); none by default.
    static void (*collected)(const Pickup&);
    // Coins added by coin pickups since the process started (the simulator's books).
    static inline int64_t coinsTotal = 0;

    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    void update() override;
    void on_overlap_enter(const eng::Contact& c) override;

    void OnPickup();
    void JobDone();
};

template <>
struct eng::EnumNames<Pickup::PickupType> {
    static constexpr std::array<const char*, 5> names{"Coin", "Gem", "Magnet", "Shield", "Boost"};
};
