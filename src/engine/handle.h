// Generation-checked handles: a reference to a scene object or component that reads as gone once
// the target is destroyed, instead of dangling.
#pragma once

#include <cstdint>
#include <vector>

namespace eng {

class Entity;

// One process-wide slot table; slots are reused with a bumped generation.
//
// Entities made for copies built ahead of need (Scene::build_ahead) take their slots from a second table
// while they wait, so that waiting copies leave the first one as it would be without them: slot numbers
// order contacts and the like, and a copy taken must get the slots a copy built then would get. When
// the copy is taken, each of its entities takes a slot of the first table, in the order they were made;
// the waiting slot goes on naming it too (the references made while it was built hold that one).
class HandleTable {
public:
    static constexpr uint32_t kAheadBit = 0x80000000u; // a slot of the waiting copies' table
    static uint32_t acquire(Entity* e, uint32_t* generation);
    static void release(uint32_t slot);
    // Every handle read goes through here (several times an object a frame): inline, without the guard
    // of a function-local static.
    static Entity* lookup(uint32_t slot, uint32_t generation) {
        const auto* s = table_;
        if (slot & kAheadBit) {
            s = ahead_table_;
            slot &= ~kAheadBit;
        }
        if (!s || slot >= s->size() || (*s)[slot].generation != generation) return nullptr;
        return (*s)[slot].entity;
    }
    // While one of these lives, entities made take waiting slots and are listed in `made`, in order.
    class BuildingAhead {
    public:
        explicit BuildingAhead(std::vector<Entity*>& made);
        ~BuildingAhead();
        BuildingAhead(const BuildingAhead&) = delete;
        BuildingAhead& operator=(const BuildingAhead&) = delete;

    private:
        std::vector<Entity*>* saved_;
    };

private:
    struct Slot {
        Entity* entity = nullptr;
        uint32_t generation = 1;
    };
    // The table once the first handle was handed out (none can be looked up before).
    inline static const std::vector<Slot>* table_ = nullptr;
    inline static const std::vector<Slot>* ahead_table_ = nullptr;
    inline static std::vector<Entity*>* ahead_made_ = nullptr; // set while building ahead
    static std::vector<Slot>& slots(bool ahead);
    static std::vector<uint32_t>& free_list(bool ahead);
};

// Base of everything a handle can point at.
class Entity {
public:
    Entity() { slot_ = HandleTable::acquire(this, &generation_); }
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    virtual ~Entity() {
        HandleTable::release(slot_);
        if (waited_slot_) HandleTable::release(waited_slot_);
    }
    uint32_t handle_slot() const { return slot_; }
    uint32_t handle_generation() const { return generation_; }
    // An entity of a copy built ahead, as the copy is taken: a slot of the first table from now on.
    void join_scene_slots() {
        if (!(slot_ & HandleTable::kAheadBit)) return;
        waited_slot_ = slot_;
        slot_ = HandleTable::acquire(this, &generation_);
    }

private:
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
    uint32_t waited_slot_ = 0; // the waiting slot it kept after joining, which still names it
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { reset(p); }
    template <class U>
    Ref(const Ref<U>& o) : slot_(o.raw_slot()), generation_(o.raw_generation()) {
        static_assert(std::is_base_of_v<T, U>);
    }

    void reset(T* p = nullptr) {
        if (p) {
            slot_ = p->handle_slot();
            generation_ = p->handle_generation();
        } else {
            slot_ = 0;
            generation_ = 0;
        }
    }
    T* get() const {
        if (generation_ == 0) return nullptr;
        return static_cast<T*>(HandleTable::lookup(slot_, generation_));
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }

    uint32_t raw_slot() const { return slot_; }
    uint32_t raw_generation() const { return generation_; }

private:
    uint32_t slot_ = 0;
    uint32_t generation_ = 0;
};

} // namespace eng
