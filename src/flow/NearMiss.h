// Near misses: passing a traffic car close beside it without touching pays coins (on top of the score,
// which stays one point per unit of road), more while boosting. Each one shows a floating "+N" over the
// player's car and is raised as `onNearMiss`, which the sounds and any other effect listen to.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene_event.h"
#include "engine/ui_text.h"

#include <cstdint>
#include <vector>

class NearMiss : public eng::Component {
public:
    // Tuning.
    // The widest gap between the sides of the two cars, at their closest while side by side, that
    // still counts, in world units. Default 0.3 (cars in neighbouring lanes pass 0.4 apart); 0.05 to 0.5.
    float gap = 0.3f;
    // Coins a near miss pays. Default 2; 0 to 50.
    int32_t coins = 2;
    // What the pay is multiplied by while the player boosts. Default 2; 1 to 5.
    float boostFactor = 2;
    // Seconds the floating "+N" shows, and how far it rises meanwhile (canvas pixels). Defaults 0.9 and 140.
    float popSeconds = 0.9f;
    float popRise = 140;
    // The floating "+N": a UI text that this component places over the player's car.
    eng::Ref<eng::UIText> pop;

    // State: this run's near misses and the coins they paid (from the last run start); the pop's age
    // in seconds (negative while none shows).
    int32_t runCount = 0;
    int32_t runCoins = 0;
    float popAge = -1;

    // Every near miss since the process started (the simulator's books).
    static inline int64_t total = 0;
    static inline int64_t totalCoins = 0; // and the coins they paid
    // Raised at each near miss, after the coins are paid: the coins, and where the player's car is.
    static inline eng::CallbackList<int32_t, eng::Vec3> onNearMiss;

    static NearMiss* inst;

    void awake() override;
    void on_destroy() override;
    void update() override;

    // Forgets the last run: counts to zero, no car half passed.
    void Run_Start();
    // One near miss told from outside (a script, a test), paid as one beside the player's car is;
    // nothing without a player's car in a run.
    void Near_Miss();

private:
    struct Passing {
        eng::Ref<eng::Object> car;
        float closest = 0; // the smallest side-to-side gap seen while side by side
    };
    void pay(eng::Vec3 at, bool boosting);
    void move_pop(eng::Vec3 car);
    std::vector<Passing> passing_;
};
