#include "engine/settings.h"

#include "engine/json_file.h"

#include <fstream>
#include <sstream>

namespace eng {

nlohmann::json& Settings::root() {
    static nlohmann::json j = nlohmann::json::object();
    return j;
}

static bool read(const std::string& path, nlohmann::json& out, std::string* error) {
    if (!read_json_file(path, out, error)) return false;
    if (!out.is_object()) {
        if (error) *error = path + ": settings must be a JSON object";
        return false;
    }
    return true;
}

bool Settings::load(const std::string& base, const std::string& override_path, std::string* error) {
    nlohmann::json merged;
    if (!read(base, merged, error)) return false;
    if (!override_path.empty()) {
        std::ifstream probe(override_path);
        if (probe) {
            nlohmann::json over;
            if (!read(override_path, over, error)) return false;
            merged.merge_patch(over);
        }
    }
    root() = merged;
    return true;
}

static const nlohmann::json* at(const std::string& dotted) {
    const nlohmann::json* j = &Settings::root();
    std::stringstream ss(dotted);
    std::string seg;
    while (std::getline(ss, seg, '.')) {
        if (!j->is_object() || !j->contains(seg)) return nullptr;
        j = &(*j)[seg];
    }
    return j;
}

std::string Settings::text(const std::string& dotted, const std::string& def) {
    auto* j = at(dotted);
    return j && j->is_string() ? j->get<std::string>() : def;
}

double Settings::number(const std::string& dotted, double def) {
    auto* j = at(dotted);
    return j && j->is_number() ? j->get<double>() : def;
}

bool Settings::flag(const std::string& dotted, bool def) {
    auto* j = at(dotted);
    return j && j->is_boolean() ? j->get<bool>() : def;
}

} // namespace eng
