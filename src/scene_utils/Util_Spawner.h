// Timed spawner: places template copies or pooled objects at random points of a box around itself,
// at a pace of a base delay plus a difficulty term that the game moves within bounds during a run.
#pragma once

#include "engine/object.h"
#include "engine/scene.h"
#include "scene_utils/Util_ObjPool.h"

#include <vector>

// What the level editor draws for a spawner: a solid box in the default guide colour.
struct Util_SpawnerGuide {
    eng::Vec3 center;
    eng::Vec3 size;
    bool solid = true;
};

class Util_Spawner : public eng::Component {
public:
    eng::Vec3 spawnArea{0, 0, 0}; // half-size of the box
    float sizeVariation = 0.2f;
    float spawnDelay = 0.5f;
    std::vector<const eng::Template*> spawnTemplates;
    eng::Ref<eng::Object> parent;
    bool canSpawn = true;
    float spawnTimer = 0;
    eng::Ref<Util_ObjPool> objPool;
    bool usePooling = false;
    float difficulty_Adder = 0;
    float difficulty_Delta = 0.01f;
    float difficulty_Min = 0.1f;
    float difficulty_Max = 0.5f;

    void update() override;

    void More_Difficulty();
    void Less_Difficulty();
    void Difficulty_Adder_Mul(float mul);
    void Reset();
    void ManuallyGenerate(int count);
    void Generate();

    Util_SpawnerGuide editor_guide() const;
};
