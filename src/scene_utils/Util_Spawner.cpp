#include "scene_utils/Util_Spawner.h"

#include "engine/log.h"
#include "engine/random.h"

#include <algorithm>


void Util_Spawner::update() {
    // The timer runs even while spawning is off, so switching it back on spawns at once.
    spawnTimer += time().delta_time;
    if (canSpawn && spawnTimer >= spawnDelay + difficulty_Adder) {
        spawnTimer = 0;
        Generate();
    }
    if (!canSpawn && !usePooling && buildAhead > 0) Build_Ahead();
}

void Util_Spawner::Build_Ahead() {
    // The same number, whatever the scene asks: a bound on what waits, not a count of objects made now.
    size_t each = static_cast<size_t>(std::min(buildAhead, kMaxBuildAhead));
    for (const eng::Template* t : spawnTemplates) {
        size_t entries = static_cast<size_t>(std::count(spawnTemplates.begin(), spawnTemplates.end(), t));
        scene().build_ahead(t, each * entries, 1);
    }
}

namespace {
// Below the minimum gives the minimum, above the maximum the maximum (no undefined behaviour when a
// scene swaps the bounds).
float clamp_bounds(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

// Harder means a shorter wait, hence the subtraction: from 0 with a delta of 0.1 the adder becomes
// -0.1, unless difficulty_Min is higher.
void Util_Spawner::More_Difficulty() {
    difficulty_Adder = clamp_bounds(difficulty_Adder - difficulty_Delta, difficulty_Min, difficulty_Max);
}

void Util_Spawner::Less_Difficulty() {
    difficulty_Adder = clamp_bounds(difficulty_Adder + difficulty_Delta, difficulty_Min, difficulty_Max);
}

// The bounds are not applied here, only at the next More_Difficulty or Less_Difficulty. An adder
// of 0 stays 0.
void Util_Spawner::Difficulty_Adder_Mul(float mul) { difficulty_Adder *= mul; }

// Everything under parent is destroyed, whether spawned here or not. Pooled objects are left
// alone; the pool's RollBack takes them back. spawnTimer keeps running from where it was.
void Util_Spawner::Reset() {
    if (!usePooling && parent) {
        // Destruction waits for the end of the frame, so the walk sees every child.
        for (int i = 0; i < parent->child_count(); ++i) scene().destroy(parent->child(i));
    }
    difficulty_Adder = 0;
}

// Ignores canSpawn and leaves the timer untouched; a count of zero or less does nothing.
void Util_Spawner::ManuallyGenerate(int count) {
    for (int i = 0; i < count; ++i) Generate();
}

void Util_Spawner::Generate() {
    eng::Object* obj = nullptr;
    if (usePooling) {
        if (!objPool) {
            eng::Log::error("Util_Spawner: usePooling is set but objPool is none", object());
            return;
        }
        obj = objPool->Take_From_Pool();
        if (!obj) return; // the pool has logged why
    } else {
        if (spawnTemplates.empty()) {
            eng::Log::error("Util_Spawner: spawnTemplates is empty", object());
            return;
        }
        // The upper bound has to be exclusive for the index to be valid: three templates give 0 to
        // 2.
        int index = eng::Random::range(0, static_cast<int>(spawnTemplates.size()));
        obj = scene().instantiate(spawnTemplates[static_cast<size_t>(index)], parent.get());
        if (!obj) return; // the engine has logged why
    }
    // spawnArea is the reach to each side, not the full width: at x 10 with spawnArea.x 3, objects
    // land between 7 and 13.
    float dx = eng::Random::range(-1.0f, 1.0f);
    float dy = eng::Random::range(-1.0f, 1.0f);
    float dz = eng::Random::range(-1.0f, 1.0f);
    eng::Vec3 c = object()->position();
    obj->set_position({c.x + dx * spawnArea.x, c.y + dy * spawnArea.y, c.z + dz * spawnArea.z});
    // One factor serves all axes and replaces the object's scale: 0.2 gives 0.8 to 1.2. At 0 the
    // object keeps the scale it came with.
    if (sizeVariation != 0) {
        float s = eng::Random::range(1 - sizeVariation, 1 + sizeVariation);
        obj->set_local_scale({s, s, s});
    }
    // Comes last so that an object arriving inactive is switched on already in place. A pool with
    // handleActiveState set has activated it earlier.
    obj->set_active(true);
}


ENG_REGISTER_COMPONENT(Util_Spawner,
    t.field("spawnArea", &Util_Spawner::spawnArea);
    t.field("sizeVariation", &Util_Spawner::sizeVariation);
    t.field("spawnDelay", &Util_Spawner::spawnDelay);
    t.field("spawnTemplates", &Util_Spawner::spawnTemplates);
    t.field("parent", &Util_Spawner::parent);
    t.field("canSpawn", &Util_Spawner::canSpawn);
    t.field("spawnTimer", &Util_Spawner::spawnTimer);
    t.field("objPool", &Util_Spawner::objPool);
    t.field("usePooling", &Util_Spawner::usePooling);
    t.field("buildAhead", &Util_Spawner::buildAhead);
    t.field("difficulty_Adder", &Util_Spawner::difficulty_Adder);
    t.field("difficulty_Delta", &Util_Spawner::difficulty_Delta);
    t.field("difficulty_Min", &Util_Spawner::difficulty_Min);
    t.field("difficulty_Max", &Util_Spawner::difficulty_Max);
    t.op("More_Difficulty", &Util_Spawner::More_Difficulty);
    t.op("Less_Difficulty", &Util_Spawner::Less_Difficulty);
    t.op("Difficulty_Adder_Mul", &Util_Spawner::Difficulty_Adder_Mul);
    t.op("Reset", &Util_Spawner::Reset);
    t.op("ManuallyGenerate", &Util_Spawner::ManuallyGenerate);
    t.op("Generate", &Util_Spawner::Generate);
);
