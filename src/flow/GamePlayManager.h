// The gameplay manager: runs the game around the driving. For now it holds the vehicle templates that
// both the player's vehicle and the traffic are copied from, the container the traffic lives under,
// and the spawners that fill the road ahead.
#pragma once

#include "engine/object.h"
#include "engine/scene.h"
#include "scene_utils/Util_Spawner.h"

#include <vector>

class GamePlayManager : public eng::Component {
public:
    static GamePlayManager* inst;

    // Parent of the traffic cars; a revive clears its children.
    eng::Ref<eng::Object> trafficContainer;
    // The vehicle templates; the index is the vehicle id (16 of them, one per character of "CarOwn").
    std::vector<const eng::Template*> vehicles;
    // The spawners that populate the road ahead; the first one also receives the difficulty steps.
    std::vector<eng::Ref<Util_Spawner>> spawners;

    void awake() override;

    // A new copy of vehicles[id] at the top of the scene hierarchy, placed as the template is; none
    // (with an error line) for an id outside the list.
    eng::Object* Get_Vehicle(int id);
};
