// Relays contacts and overlaps of its scene object to scene-data listeners, filtered by the other
// party's tag and layer.
#pragma once

#include "engine/object.h"
#include "engine/scene_event.h"

#include <string>
#include <vector>

class Util_EventTrigger_Collider2D : public eng::Component {
public:
    std::vector<std::string> tagFilters; // empty accepts every tag
    std::vector<int> layerFilters;       // layer numbers, not masks; empty accepts every layer
    eng::SceneEvent<> onTriggerEnter2D;
    eng::SceneEvent<> onTriggerStay2D;
    eng::SceneEvent<> onTriggerExit2D;
    eng::SceneEvent<> onCollisionEnter2D;
    eng::SceneEvent<> onCollisionStay2D;
    eng::SceneEvent<> onCollisionExit2D;

    void on_overlap_enter(const eng::Contact& c) override { Relay(onTriggerEnter2D, c.other); }
    void on_overlap_stay(const eng::Contact& c) override { Relay(onTriggerStay2D, c.other); }
    void on_overlap_exit(const eng::Contact& c) override { Relay(onTriggerExit2D, c.other); }
    void on_contact_enter(const eng::Contact& c) override { Relay(onCollisionEnter2D, BodyObject(c)); }
    void on_contact_stay(const eng::Contact& c) override { Relay(onCollisionStay2D, BodyObject(c)); }
    void on_contact_exit(const eng::Contact& c) override { Relay(onCollisionExit2D, BodyObject(c)); }

private:
    bool IsValidTag(const std::string& value) const;
    bool IsValidLayer(int value) const;
    static eng::Object* BodyObject(const eng::Contact& c) { return c.other_body ? c.other_body : c.other; }
    void Relay(const eng::SceneEvent<>& ev, const eng::Object* other) const;
};
