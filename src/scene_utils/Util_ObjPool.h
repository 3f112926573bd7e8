// Object pool: copies of one template made once and handed out and taken back, so that a run does
// not create and destroy the objects that come and go all the time (coins, gems, spawned props).
#pragma once

#include "engine/object.h"
#include "engine/scene.h"

#include <vector>

class Util_ObjPool : public eng::Component {
public:
    // Tuning, from scene data.
    const eng::Template* objToPool = nullptr; // what the pool copies
    int initLength = 25;               // copies made at the first frame. Default 25; 0 to below maxLenght
    int maxLenght = 100;               // most copies the pool ever makes. Default 100; 1 to a few hundred
    bool handleActiveState = false;    // deactivate copies made or taken back, activate those handed out
    bool handleParentOnReturn = false; // a returned object goes back under the pool's object
    // State.
    int curLength = 0;  // copies made so far; only grows
    int poolLength = 0; // objPool's length after its last change
    std::vector<eng::Ref<eng::Object>> objPool;

    void start() override;

    eng::Object* Take_From_Pool();
    void Return_To_Pool(eng::Object* obj);
    bool IsObjectAvailable() const;
    void RollBack();
    eng::Object* Get_New_Object();

private:
    bool contains(const eng::Object* obj) const;
};
