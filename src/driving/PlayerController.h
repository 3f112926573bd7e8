// The player's driving controller: turns swipes and lane requests into steering toward whole-number
// lanes, keeps the car at full throttle with an optional boost, counts the score in whole units of road,
// and wrecks the car on contact with a traffic car, handing the end of the run to the gameplay manager.
#pragma once

#include "driving/Car.h"
#include "engine/math.h"
#include "engine/object.h"

#include <cstdint>
#include <functional>
#include <string>

class PlayerController : public eng::Component {
public:
    // Tuning (a controller added at run time keeps these defaults).
    eng::Ref<Car> car;
    bool accLock = false;     // full throttle from the first frame
    bool steerLock = false;   // per-frame steering skipped; set by a crash, cleared by Reset
    float steerSpeed = 4;     // how fast the car's steer follows its target, steer units/s. Default 4; 1 to 10
    float boostForce = 5000;  // newtons per unit of boost input. Default 5000; 0 to 20000
    float boostAddSpeed = 10; // units/s above the car's top speed that a boost may reach. Default 10; 0 to 20
    // State.
    float acc = 0;
    float brk = 0;
    float str = 0;
    float bst = 0;
    float oldDist = 0;
    float curDist = 0;
    float ttlDist = 0;
    bool isDirty = false;
    bool laneSwitching = false;
    int curLane = 0;
    int targetLane = 0;

    // Where OnGameOver hands the end of the run over: the gameplay manager sets it when it is created.
    // While it is unset the hand-off is skipped with a log line.
    static std::function<void()> gameOverHandoff;
    // Where a crash is reported (what hit what, the distance, speed and lane): the application manager sets
    // it while it is alive. While it is unset the crash is logged as not reported.
    static std::function<void(const std::string& collInfo, float distance, float speed, int32_t lane)> crashReport;

    void start() override;
    void on_enable() override;
    void update() override;
    void on_contact_enter(const eng::Contact& c) override;

    void Set_Throttle(float value) { acc = value; }
    void Set_Breaks(float value);
    void Set_Steer(float value);
    void Set_Boost(float value) { bst = value; }
    void Switch_Lane(int val);
    void Set_Lane(int val);
    void OnSwipe(eng::Vec2 dir, float dist);
    void Reset();
    void OnGameOver();
    void Destory();
};
