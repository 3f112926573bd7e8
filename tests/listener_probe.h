// Scene-data listeners need an operation to call: this component's `Hit` writes down what reached it.
// An object "Probe" carrying it is what probe_listener() targets.
#pragma once

#include "engine/object.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

class ListenerProbe : public eng::Component {
public:
    static std::vector<std::string> hits;
    void Hit(const std::string& what) { hits.push_back(what); }
};

// A listener list with one listener: "Probe" is told `what`.
inline nlohmann::json probe_listener(const std::string& what) {
    return nlohmann::json::array({{{"target", "Probe"}, {"component", "ListenerProbe"}, {"op", "Hit"}, {"arg", what}}});
}

// The probe's object, to put first in a test scene's objects.
inline nlohmann::json probe_object() {
    return nlohmann::json{{"name", "Probe"}, {"components", {{{"type", "ListenerProbe"}}}}};
}
