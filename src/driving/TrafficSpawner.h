// Fills a stretch of road with traffic once: at its first frame it places a copy of one of the player's
// vehicle templates at every spot, turns it into a traffic car, and then removes itself. The cars stay
// under the spawner's own parent.
#pragma once

#include "driving/AIController.h"
#include "engine/codec.h"
#include "engine/object.h"

#include <functional>
#include <vector>

class TrafficSpawner : public eng::Component {
public:
    struct TrafficSpot {
        eng::Ref<eng::Object> point; // where the car is placed (the marker's world position)
        std::vector<int> reference;  // vehicle ids that may appear, one drawn evenly; at least one valid id
        float speedMul = 1;          // factor on the placed car's topSpeed. Default 1; 0.2 to 1.5
        AIController::Type type = AIController::Type::SingleLane; // the placed car's behaviour
        // s: x and y the shortest and longest delay before the first lane change (drawn evenly between),
        // z the pause between lane changes for SwitchNonstop. Default (0, 0, 0); 0 to 30 each, x <= y.
        eng::Vec3 switchData{0, 0, 0};

        static void describe(eng::FieldList<TrafficSpot>& l) {
            l.field("point", &TrafficSpot::point);
            l.field("reference", &TrafficSpot::reference);
            l.field("speedMul", &TrafficSpot::speedMul);
            l.field("type", &TrafficSpot::type);
            l.field("switchData", &TrafficSpot::switchData);
        }
    };

    std::vector<TrafficSpot> tSpots; // tuning, from scene data: the spots, handled in order

    // Where the cars come from: a fresh copy of vehicle template `id`, or none (having said why). The
    // gameplay manager sets it while it is alive; while it is unset no spot is filled and that is logged.
    static std::function<eng::Object*(int id)> vehicleSource;

    void start() override;
};
