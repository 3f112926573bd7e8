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

    eng::Ref<Car> car;
    Type type = Type::SingleLane;
    // Seconds from Set_Type to the first lane change. Default 5.
    float initialSwitchDelay = 5;
    // Seconds between the end of one lane change and the next, SwitchNonstop only. Default 1.
    float switchDelay = 1;
    // How fast the car's steer input follows the steering target, steer units per second. Default 3.
    float steerSpeed = 3;
    bool laneSwitching = false;
    int curLane = 0;
    int targetLane = 0;
    float str = 0;
    // Seconds before the first look-ahead and between look-aheads. Default 1.
    float collCheckDelta = 1;
    // Length of the look-ahead ray, world units. Default 14.
    float collCheckDist = 14;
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
