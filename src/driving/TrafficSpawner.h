// Fills a stretch of road with traffic once: at its first frame it places a copy of one of the player's
// vehicle templates at every spot, turns it into a traffic car, and then removes itself. The cars stay
// under the spawner's own parent.
#pragma once

#include "driving/AIController.h"
#include "engine/codec.h"
#include "engine/object.h"

#include <vector>

class TrafficSpawner : public eng::Component {
public:
    struct TrafficSpot {
        // Where the car is placed (the marker's world position).
        eng::Ref<eng::Object> point;
        // Vehicle ids that may appear here, one drawn with equal chance; at least one, each a valid id.
        std::vector<int> reference;
        // Factor on the placed car's topSpeed. 1 keeps the template's speed.
        float speedMul = 1;
        AIController::Type type = AIController::Type::SingleLane;
        // x, y: shortest and longest delay before the first lane change (seconds); z: pause between lane
        // changes for SwitchNonstop.
        eng::Vec3 switchData{0, 0, 0};

        static void describe(eng::FieldList<TrafficSpot>& l) {
            l.field("point", &TrafficSpot::point);
            l.field("reference", &TrafficSpot::reference);
            l.field("speedMul", &TrafficSpot::speedMul);
            l.field("type", &TrafficSpot::type);
            l.field("switchData", &TrafficSpot::switchData);
        }
    };

    std::vector<TrafficSpot> tSpots;

    void start() override;
};
