// The component that makes a vehicle move: each physics step it turns the throttle, brake and steer
// inputs into forces, drag, a tilt or turn and a sideways speed on the vehicle's body, keeps the car from
// rolling backwards and drives the engine sound from the speed. It also owns the vehicle's look: the paint
// drawn when it is enabled, the swap to the wreck, the explosion and the hit sounds.
#pragma once

#include "engine/assets.h"
#include "engine/audio_blender.h"
#include "engine/audio_source.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/renderer.h"
#include "engine/rigidbody2d.h"

#include <string>
#include <vector>

// One renderer slot that a paint job recolours, with the material of every paint variant.
struct PaintJobInfo {
    std::string name; // for the designer only
    eng::Ref<eng::Renderer> mRend;
    int targetMatIndex = 0;
    std::vector<eng::Material> matRef;

    static void describe(eng::FieldList<PaintJobInfo>& l) {
        l.field("name", &PaintJobInfo::name);
        l.field("mRend", &PaintJobInfo::mRend);
        l.field("targetMatIndex", &PaintJobInfo::targetMatIndex);
        l.field("matRef", &PaintJobInfo::matRef);
    }
};

class Car : public eng::Component {
public:
    // Tuning, from scene data (the vehicles' own values lie in the ranges given).
    float acc = 0;              // thrust per unit of mass, units/s²; full throttle pushes mas × acc. Default 0; 5 to 15
    float brk = 0;              // braking per unit of mass, units/s²; full brake pushes mas × brk. Default 0; 10 to 30
    float drg = 0;              // extra linear drag while not throttling, 1/s. Default 0; 0 to 2
    float mas = 100;            // body mass, kg. Default 100; 50 to 400
    float frx = 0.01f;          // rolling drag, always applied, 1/s. Default 0.01; 0 to 0.2
    bool relative = true;       // true: forces in the car's frame, steering turns it; false: world axes, steering slides
    float topSpeed = 20;        // units/s at and above which the throttle stops pushing. Default 20; 8 to 40
    float turnSpeed = 1;        // relative: degrees a step at full steer; world: sideways units/s. Default 1; 0.5 to 5
    float turnAngle = 10;       // world mode: tilt at full steer, degrees. Default 10; 0 to 30
    float minSpdThresh = 0.25f; // units/s below which a car off the throttle stops dead. Default 0.25; 0 to 1
    eng::Vec2 com{0, 0};        // centre of mass given to the body, units in the car's frame. Default (0, 0)
    eng::Ref<eng::Object> explosion;           // copied when the car is wrecked
    std::vector<PaintJobInfo> paintJobInfo;    // the renderer slots a paint job changes
    int paintJobCount = 0;                     // paint variants drawn from when enabled. Default 0; 0 to matRef's size
    int destroyedPaintJob = -1;                // the wreck's variant; -1 for none. Default -1
    eng::Ref<eng::AudioBlender> carBlender;    // the engine sound
    std::vector<eng::Ref<eng::AudioSource>> hitSounds;
    eng::Ref<eng::Object> visualBody;          // the intact look
    eng::Ref<eng::Object> deadBody;            // the wreck's look
    // Inputs, written by the controllers.
    float throttle = 0; // 0 to 1
    float breaks = 0;   // 0 to 1
    float steer = 0;    // -1 to 1, positive to the right
    // State.
    eng::Vec2 velocity{0, 0}; // the body's velocity after the last step, never backwards
    eng::Ref<eng::Rigidbody2D> rb;
    float frc = 0; // full-throttle force, mas × acc
    float stp = 0; // full-brake force, mas × brk
    float spd = 0; // speed measured at the end of the last step
    float audTimer = 0;
    eng::AudioSequenceRef carRunning;
    eng::Ref<eng::Object> wreckFx; // the explosion copy of the last Destroy (none after Reset)

    void on_built() override;
    void start() override;
    void on_enable() override;
    void fixed_update() override;

    void Set_Throttle(float value) { throttle = value; }
    void Set_Breaks(float value) { breaks = value; }
    void Set_Steer(float value) { steer = value; }
    void Reset();
    void Destroy();
    void PaintJob(int indexPaint);
    void Get_Ready();
    void Hit();

private:
    void Set_Up();
};
