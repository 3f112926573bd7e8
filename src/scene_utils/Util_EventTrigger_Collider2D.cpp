/*
 * Passes physics callbacks on to scene events through two filters. Each callback hands Relay its
 * event and the other party, and Relay invokes the event when both layer and tag are accepted.
 * Overlaps judge the object touched, while contacts judge the owner of the body when there is one.
 */
#include "scene_utils/Util_EventTrigger_Collider2D.h"

#include <algorithm>

bool Util_EventTrigger_Collider2D::IsValidTag(const std::string& value) const {
    return tagFilters.empty() || std::find(tagFilters.begin(), tagFilters.end(), value) != tagFilters.end();
}

bool Util_EventTrigger_Collider2D::IsValidLayer(int value) const {
    return layerFilters.empty() || std::find(layerFilters.begin(), layerFilters.end(), value) != layerFilters.end();
}

// A missing other party is dropped even with empty filters. With layerFilters {8} and no
// tagFilters, an object on layer 8 passes whatever its tag, and one on layer 9 does not.
void Util_EventTrigger_Collider2D::Relay(const eng::SceneEvent<>& ev, const eng::Object* other) const {
    if (!other) return;
    if (!IsValidLayer(other->layer())) return;
    if (!IsValidTag(other->tag())) return;
    ev.invoke();
}

ENG_REGISTER_COMPONENT(Util_EventTrigger_Collider2D,
    t.field("tagFilters", &Util_EventTrigger_Collider2D::tagFilters);
    t.field("layerFilters", &Util_EventTrigger_Collider2D::layerFilters);
    t.field("onTriggerEnter2D", &Util_EventTrigger_Collider2D::onTriggerEnter2D);
    t.field("onTriggerStay2D", &Util_EventTrigger_Collider2D::onTriggerStay2D);
    t.field("onTriggerExit2D", &Util_EventTrigger_Collider2D::onTriggerExit2D);
    t.field("onCollisionEnter2D", &Util_EventTrigger_Collider2D::onCollisionEnter2D);
    t.field("onCollisionStay2D", &Util_EventTrigger_Collider2D::onCollisionStay2D);
    t.field("onCollisionExit2D", &Util_EventTrigger_Collider2D::onCollisionExit2D);
);
