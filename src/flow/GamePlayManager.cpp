#include "flow/GamePlayManager.h"

#include "engine/log.h"

GamePlayManager* GamePlayManager::inst = nullptr;

void GamePlayManager::awake() { inst = this; }

eng::Object* GamePlayManager::Get_Vehicle(int id) {
    if (id < 0 || id >= static_cast<int>(vehicles.size()) || !vehicles[static_cast<size_t>(id)]) {
        eng::Log::error("Get_Vehicle: no vehicle template " + std::to_string(id), object());
        return nullptr;
    }
    return scene().instantiate(vehicles[static_cast<size_t>(id)], nullptr);
}

// Scene data: trafficContainer (object), vehicles (templates "#Vehicle00".. by vehicle id),
// spawners (Util_Spawner references; the first gets the difficulty steps).
ENG_REGISTER_COMPONENT(GamePlayManager,
    t.field("trafficContainer", &GamePlayManager::trafficContainer);
    t.field("vehicles", &GamePlayManager::vehicles);
    t.field("spawners", &GamePlayManager::spawners);
);
