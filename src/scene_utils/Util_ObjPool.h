// Object pool: copies of one template made once and handed out and taken back, so that a run does
// not create and destroy the objects that come and go all the time (coins, gems, spawned props).
#pragma once

#include "engine/object.h"
#include "engine/scene.h"

#include <vector>

class Util_ObjPool : public eng::Component {
public:
    const eng::Template* objToPool = nullptr;
    int initLength = 25;
    int maxLenght = 100;
    int curLength = 0; // copies made so far; only grows
    bool handleActiveState = false;
    bool handleParentOnReturn = false;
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
