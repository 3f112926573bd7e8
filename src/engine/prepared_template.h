// A template's data read once, for the copies made of it all through play (traffic, wrecks, pickups):
// each copy takes its fields' values from components that were read from the data when it was first
// copied, not from the JSON again. Engine-internal; built and used by the loader.
//
// What a copy sets, and in what order, is what reading the data would set: the same objects, components
// and fields, one after another. Only references (to objects, components and templates) are read from the
// data on every copy, because they are resolved against each copy's own objects.
#pragma once

#include "engine/codec.h"
#include "engine/math.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Component;
struct FieldInfo;
struct TypeInfo;
struct PreparedObject;

struct PreparedField {
    enum class How {
        copy,           // taken from the prepared component
        copy_then_refs, // taken from it, then the references in it read from the data (each copy's own)
        read,           // read from the data on every copy (a static field)
    };
    const FieldInfo* info = nullptr;
    const json* value = nullptr; // the data's value
    std::string_view key;        // the data's own key: the place errors name
    How how = How::copy;
};

struct PreparedComponent {
    const TypeInfo* type = nullptr;
    std::string_view type_name;
    std::optional<bool> enabled;
    std::unique_ptr<Component> source; // the fields as read; belongs to no object and never starts
    std::vector<PreparedField> fields; // in the data's order
    bool reads_again = false;          // some field reads from the data on each copy
    PreparedComponent();
    PreparedComponent(PreparedComponent&&) noexcept;
    ~PreparedComponent();
};

// What one object of scene data sets.
struct PreparedKeys {
    const std::string* tag = nullptr;
    std::optional<int> layer;
    std::optional<bool> active;
    std::optional<Vec3> position, rotation, scale;
    std::vector<PreparedComponent> components;
    std::vector<PreparedObject> children;
};

struct PreparedObject {
    std::string name;
    std::unique_ptr<PreparedKeys> base; // a placed template: its data, before what the placement sets
    PreparedKeys own;
};

struct PreparedTemplate {
    PreparedObject root;
    size_t objects = 0; // in the whole tree
};

} // namespace eng
