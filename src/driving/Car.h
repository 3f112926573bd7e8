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
    // Tuning, from scene data.
    float acc = 0;
    float brk = 0;
    float drg = 0;
    float mas = 100;
    float frx = 0.01f;
    bool relative = true;
    float topSpeed = 20;
    float turnSpeed = 1;
    float turnAngle = 10;
    float minSpdThresh = 0.25f;
    eng::Vec2 com{0, 0};
    // Inputs, written by the controllers.
    float throttle = 0;
    float breaks = 0;
    float steer = 0;
    eng::Vec2 velocity{0, 0};
    eng::Ref<eng::Object> explosion;
    eng::Ref<eng::Rigidbody2D> rb;
    eng::Ref<eng::Object> visualBody;
    eng::Ref<eng::Object> deadBody;
    float frc = 0;
    float stp = 0;
    float spd = 0;
    float audTimer = 0;
    std::vector<PaintJobInfo> paintJobInfo;
    int paintJobCount = 0;
    int destroyedPaintJob = -1;
    eng::Ref<eng::AudioBlender> carBlender;
    eng::AudioSequenceRef carRunning;
    std::vector<eng::Ref<eng::AudioSource>> hitSounds;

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
