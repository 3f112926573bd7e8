// What a component learns about the other party of a contact or an overlap.
#pragma once

namespace eng {

class Object;
class Component;

struct Contact {
    Object* other = nullptr;          // the object of the other party's collider
    Object* other_body = nullptr;     // the object that carries the other party's body (may equal `other`)
    Component* other_collider = nullptr;
    Component* self_collider = nullptr;
};

} // namespace eng
