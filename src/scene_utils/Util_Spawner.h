// Timed spawner: places template copies or pooled objects at random points of a box around itself,
// at a pace of a base delay plus a difficulty term that the game moves within bounds during a run.
#pragma once

#include "engine/object.h"
#include "engine/scene.h"
#include "scene_utils/Util_ObjPool.h"

#include <vector>

class Util_Spawner : public eng::Component {
public:
    // Tuning, from scene data.
    eng::Vec3 spawnArea{0, 0, 0};  // half-size of the box around the spawner, world units. Default 0; 0 to 50 a side
    float sizeVariation = 0.2f;    // spread of the random uniform scale; 0 keeps it. Default 0.2; 0 to 1
    float spawnDelay = 0.5f;       // s between timed spawns before the difficulty term. Default 0.5; 0.05 to 10
    std::vector<const eng::Template*> spawnTemplates; // copied when not pooling
    eng::Ref<eng::Object> parent;  // of the copies when not pooling; Reset clears its children
    eng::Ref<Util_ObjPool> objPool; // supplies the objects when pooling
    bool usePooling = false;
    // Copies of each template entry kept built ahead while spawning is off (between runs), so that a spawn
    // builds nothing: one more each frame until this many wait (an entry listed twice keeps twice as
    // many). Only when not pooling. Default 0 (built at the spawn); 0 to 200.
    int buildAhead = 0;
    float difficulty_Delta = 0.01f; // s a difficulty step moves the term. Default 0.01; 0 to 1
    float difficulty_Min = 0.1f;    // s, the term's lower bound after a step. Default 0.1; below difficulty_Max
    float difficulty_Max = 0.5f;    // s, the term's upper bound after a step. Default 0.5; -spawnDelay to 10
    // State.
    bool canSpawn = true;          // timed spawning on or off (the gameplay manager switches it)
    float spawnTimer = 0;          // s since the last timed spawn
    float difficulty_Adder = 0;    // s added to spawnDelay, moved by the difficulty steps

    void update() override;

    void More_Difficulty();
    void Less_Difficulty();
    void Difficulty_Adder_Mul(float mul);
    void Reset();
    void ManuallyGenerate(int count);
    void Generate();
    // One more copy of each template entry that has fewer than buildAhead waiting (internal).
    void Build_Ahead();
    static constexpr int kMaxBuildAhead = 200;

};
