#include "driving/TrafficSpawner.h"

#include "driving/Car.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scene.h"

std::function<eng::Object*(int)> TrafficSpawner::vehicleSource;

void TrafficSpawner::start() {
    if (!vehicleSource && !tSpots.empty())
        eng::Log::error("TrafficSpawner: no gameplay manager to copy vehicles from", object());
    for (size_t i = 0; vehicleSource && i < tSpots.size(); ++i) {
        const TrafficSpot& spot = tSpots[i];
        if (spot.reference.empty()) {
            eng::Log::error("TrafficSpawner: spot " + std::to_string(i) + " names no vehicle", object());
            continue;
        }
        int id = spot.reference[static_cast<size_t>(eng::Random::range(0, static_cast<int>(spot.reference.size())))];
        eng::Object* vehicle = vehicleSource(id);
        if (!vehicle) continue; // Get_Vehicle has said why
        vehicle->set_position(spot.point ? spot.point->position() : object()->position());
        vehicle->set_parent(object()->parent(), true);
        // All of this before the controller's first frame, so it starts the car at the multiplied speed.
        auto* ai = vehicle->add_component<AIController>();
        ai->switchDelay = spot.switchData.z;
        ai->initialSwitchDelay = eng::Random::range(spot.switchData.x, spot.switchData.y);
        ai->Set_Type(spot.type);
        if (Car* car = vehicle->get_component_in_children<Car>()) car->topSpeed *= spot.speedMul;
    }
    scene().destroy(object());
}

// Scene data: tSpots, a list of {point (marker object), reference (vehicle ids), speedMul,
// type (AIController type name), switchData [min first delay, max first delay, pause]}.
ENG_REGISTER_COMPONENT(TrafficSpawner,
    t.field("tSpots", &TrafficSpawner::tSpots);
);
