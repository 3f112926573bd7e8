// Drives one traffic car: starts it at its top speed, looks ahead every so often and eases off behind
// slower traffic, changes lanes by its type, brakes after running into another vehicle, and leaves the
// road at the removal zone.
#pragma once

#include "engine/object.h"
#include "engine/routine.h"

#include <array>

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
    // State.
    bool laneSwitching = false;
    int curLane = 0;
    int targetLane = 0;
    float str = 0;
    bool isDirty = false;

    // Only vehicles on this layer are seen by the look-ahead.
    static constexpr int kTrafficLayer = 11;

    void start() override;
    void on_contact_enter(const eng::Contact& c) override;
    void on_overlap_enter(const eng::Contact& c) override;

    void Set_Type(Type t);
    void Traffic_Check();
    void Delay_Switch();
    eng::Routine Switch_Lane();
    void Reset();

private:
    eng::Rigidbody2D* body() const;
};

template <>
struct eng::EnumNames<AIController::Type> {
    static constexpr std::array<const char*, 4> names{"SingleLane", "SwitchOnceIf", "SwitchNonstop", "Dead"};
};
