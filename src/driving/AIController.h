// Drives one traffic car: starts it at its top speed, looks ahead every so often and eases off behind
// slower traffic, changes lanes by its type, brakes after running into another vehicle, and leaves the
// road at the removal zone.
#pragma once

#include "engine/object.h"
#include "engine/recycled.h"
#include "engine/routine.h"

#include <array>
#include <vector>

class Car;
namespace eng {
class Rigidbody2D;
}

class AIController : public eng::Component {
public:
    enum class Type { SingleLane = 0, SwitchOnceIf = 1, SwitchNonstop = 2, Dead = 3 };

    // Tuning (the traffic spawner sets the delays and the type of the controllers it adds).
    eng::Ref<Car> car;
    Type type = Type::SingleLane;
    float initialSwitchDelay = 5; // s from Set_Type to the first lane change. Default 5; 0 to 30
    float switchDelay = 1;        // s between lane changes, SwitchNonstop only. Default 1; 0 to 10
    float steerSpeed = 3;         // how fast the car's steer follows its target, steer units/s. Default 3; 1 to 10
    float collCheckDelta = 1;     // s before the first look-ahead and between look-aheads. Default 1; 0.1 to 5
    float collCheckDist = 14;     // length of the look-ahead ray, world units. Default 14; 2 to 40
    // How long before a lane change starts the car signals it, s. Default 0.5; 0 to 2.
    float signalLead = 0.5f;
    // How fast a car that ran into another turns back straight and slides back into a lane: the share of
    // its tilt it keeps each frame (default 0.9; 0 to 1) and its sideways speed per unit off the lane
    // centre, 1/s (default 4; 0 to 10), at most `settleSpeed` units/s (default 1; 0 to 5).
    float settleTilt = 0.9f;
    float settleGain = 4;
    float settleSpeed = 1;
    // State.
    bool laneSwitching = false;
    int curLane = 0;
    int targetLane = 0;
    float str = 0;
    bool isDirty = false;
    // When the next lane change starts (scaled time; -1: none due) and the side it goes to, known
    // `signalLead` seconds before it starts (0 until then): what the indicators show.
    float switchAt = -1;
    int nextSide = 0;

    // The traffic cars on the road now, in no order (the drawing of their lights walks them).
    static const std::vector<AIController*>& live();
    // Whether the indicator on `nextSide` is due: the last `signalLead` seconds before the change starts.
    bool signalling() const { return nextSide != 0 && !laneSwitching; }

    // Only vehicles on this layer are seen by the look-ahead.
    static constexpr int kTrafficLayer = 11;

    void awake() override;
    void on_destroy() override;
    void start() override;
    void update() override;
    void on_contact_enter(const eng::Contact& c) override;
    void on_overlap_enter(const eng::Contact& c) override;

    void Set_Type(Type t);
    void Traffic_Check();
    void Delay_Switch();
    eng::Routine Switch_Lane();
    void Reset();

    // Every traffic car gets one as it is placed and loses it as it leaves the road: their memory is
    // used again, so placing a car allocates nothing.
    ENG_RECYCLED_MEMORY(AIController)

private:
    eng::Rigidbody2D* body() const;
    int nextTarget_ = 0; // the lane the signalled change goes to
};

template <>
struct eng::EnumNames<AIController::Type> {
    static constexpr std::array<const char*, 4> names{"SingleLane", "SwitchOnceIf", "SwitchNonstop", "Dead"};
};
