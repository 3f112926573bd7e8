#include "engine/handle.h"

namespace eng {

std::vector<HandleTable::Slot>& HandleTable::slots(bool ahead) {
    static std::vector<Slot> s(1), a(1); // slot 0 is never handed out
    return ahead ? a : s;
}

std::vector<uint32_t>& HandleTable::free_list(bool ahead) {
    static std::vector<uint32_t> f, a;
    return ahead ? a : f;
}

HandleTable::BuildingAhead::BuildingAhead(std::vector<Entity*>& made) : saved_(ahead_made_) { ahead_made_ = &made; }
HandleTable::BuildingAhead::~BuildingAhead() { ahead_made_ = saved_; }

uint32_t HandleTable::acquire(Entity* e, uint32_t* generation) {
    // An entity that joins the scene's slots takes one of the first table, even while building ahead.
    bool ahead = ahead_made_ && !e->handle_slot();
    auto& s = slots(ahead);
    (ahead ? ahead_table_ : table_) = &s;
    auto& f = free_list(ahead);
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
    if (ahead) {
        ahead_made_->push_back(e);
        return slot | kAheadBit;
    }
    return slot;
}

void HandleTable::release(uint32_t slot) {
    bool ahead = (slot & kAheadBit) != 0;
    slot &= ~kAheadBit;
    auto& s = slots(ahead);
    if (slot == 0 || slot >= s.size()) return;
    s[slot].entity = nullptr;
    if (++s[slot].generation == 0) s[slot].generation = 1;
    free_list(ahead).push_back(slot);
}

} // namespace eng
