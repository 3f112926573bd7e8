/*
 * Keeps the list of key names, checks names from scene data against it, and fires the events bound
 * to a key going down or up. Bindings are matched by comparing names as text, so a caller must
 * spell a key just as the list does.
 */
#include "engine/key_bindings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace eng {

// Built on the first call and then shared: 11 named keys, 26 letters and 10 digits make 47.
// Letters are upper case, so "a" is not a key name.
const std::vector<std::string>& key_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"Left", "Right", "Up",  "Down",      "Space", "Escape",
                                   "Enter", "Tab",  "Backspace", "Shift", "Control"};
        for (char c = 'A'; c <= 'Z'; ++c) n.emplace_back(1, c);
        for (char c = '0'; c <= '9'; ++c) n.emplace_back(1, c);
        return n;
    }();
    return names;
}

bool is_key_name(std::string_view name) {
    const auto& n = key_names();
    return std::find(n.begin(), n.end(), name) != n.end();
}

void Codec<KeyName>::read(const json& j, KeyName& v, LoadContext& c) {
    // expected() throws, so v.name is only ever set to a known name.
    if (!j.is_string() || !is_key_name(j.get<std::string>()))
        c.expected("a key name (Left, Right, Up, Down, Space, Escape, Enter, Tab, Backspace, Shift, Control, A-Z, 0-9)", j);
    v.name = j.get<std::string>();
}

bool KeyBindings::key(std::string_view name, bool down) {
    KeyEdge edge = down ? KeyEdge::down : KeyEdge::up;
    bool any = false;
    // Copied first: a listener may change this list (a copy of the object, a reload of fields).
    std::vector<SceneEvent<>> due;
    for (auto& b : bindings)
        if (b.key.name == name && b.when == edge) due.push_back(b.event);
    for (auto& e : due) {
        any = true;
        e.invoke();
    }
    return any;
}

ENG_REGISTER_COMPONENT(KeyBindings, t.field("bindings", &KeyBindings::bindings););

} // namespace eng
