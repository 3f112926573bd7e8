// Keyboard bindings from scene data: each entry names a key, whether it fires when the key goes down
// or comes up, and the scene event to invoke. Bindings listen while their object is active and the
// component enabled. Keys are named as the platform layer reports them (see key_names()).
#pragma once

#include "engine/object.h"
#include "engine/scene_event.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// Every key name the engine knows: "Left", "Right", "Up", "Down", "Space", "Escape", "Enter", "Tab",
// "Backspace", "Shift", "Control", "A" to "Z", "0" to "9".
const std::vector<std::string>& key_names();
bool is_key_name(std::string_view name);

// A key name in scene data; a name the engine does not know fails the load.
struct KeyName {
    std::string name;
    bool operator==(const KeyName&) const = default;
};
template <>
struct Codec<KeyName> {
    static constexpr const char* kind = "key";
    static void read(const json& j, KeyName& v, LoadContext& c);
    static void write(const KeyName& v, const SaveContext&, json& out) { json_set(out, v.name); }
};

enum class KeyEdge { down, up };
template <>
struct EnumNames<KeyEdge> {
    static constexpr std::array<const char*, 2> names{"down", "up"};
};

struct KeyBinding {
    KeyName key;
    KeyEdge when = KeyEdge::down;
    SceneEvent<> event;
    static void describe(FieldList<KeyBinding>& l) {
        l.field("key", &KeyBinding::key);
        l.field("when", &KeyBinding::when);
        l.field("event", &KeyBinding::event);
    }
};

class KeyBindings : public Component {
public:
    std::vector<KeyBinding> bindings;

    // Invokes the events bound to this key and edge, in list order. True when any was bound.
    bool key(std::string_view name, bool down);
};

} // namespace eng
