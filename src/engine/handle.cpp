#include "engine/handle.h"

namespace eng {

std::vector<HandleTable::Slot>& HandleTable::slots() {
    static std::vector<Slot> s(1); // slot 0 is never handed out
    return s;
}

std::vector<uint32_t>& HandleTable::free_list() {
    static std::vector<uint32_t> f;
    return f;
}

uint32_t HandleTable::acquire(Entity* e, uint32_t* generation) {
    auto& s = slots();
    table_ = &s;
    auto& f = free_list();
    uint32_t slot;
    if (!f.empty()) {
        slot = f.back();
        f.pop_back();
    } else {
        slot = static_cast<uint32_t>(s.size());
        s.push_back({});
        // Room for every slot to come back: releasing one (at the end of a frame that destroyed
        // something) then never grows the list.
        if (f.capacity() < s.capacity()) f.reserve(s.capacity());
    }
    s[slot].entity = e;
    *generation = s[slot].generation;
    return slot;
}

void HandleTable::release(uint32_t slot) {
    auto& s = slots();
    if (slot == 0 || slot >= s.size()) return;
    s[slot].entity = nullptr;
    if (++s[slot].generation == 0) s[slot].generation = 1;
    free_list().push_back(slot);
}

} // namespace eng
