#include "engine/settings.h"

#include "engine/json_file.h"

#include <filesystem>
#include <fstream>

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

namespace {

const char* kind_of(const nlohmann::json& j) {
    if (j.is_object()) return "an object";
    if (j.is_array()) return "a list";
    if (j.is_string()) return "a text";
    if (j.is_number()) return "a number";
    if (j.is_boolean()) return "true or false";
    return "null";
}

// Each key the base file has keeps its kind in the override: a section replaced by a text would leave
// every reader of it on defaults that were never meant to run together.
bool same_kinds(const nlohmann::json& base, const nlohmann::json& merged, const std::string& at, const std::string& file,
                std::string* error) {
    for (auto it = base.begin(); it != base.end(); ++it) {
        auto m = merged.find(it.key());
        if (m == merged.end()) continue; // removed by a null in the override: the reader's default
        std::string key = at.empty() ? it.key() : at + "." + it.key();
        if (std::string(kind_of(*m)) != kind_of(it.value())) {
            if (error) *error = file + ": '" + key + "' must be " + kind_of(it.value()) + ", not " + kind_of(*m);
            return false;
        }
        if (it->is_object() && !same_kinds(it.value(), *m, key, file, error)) return false;
    }
    return true;
}

} // namespace

bool Settings::load(const std::string& base, const std::string& override_path, std::string* error) {
    nlohmann::json merged;
    if (!read(base, merged, error)) return false;
    // The sections every reader takes as objects (or a list, for the scenes).
    for (const char* section : {"deployment", "sdk", "scenes"}) {
        auto it = merged.find(section);
        bool list = std::string(section) == "scenes";
        if (it != merged.end() && (list ? !it->is_array() : !it->is_object())) {
            if (error) *error = base + ": '" + section + "' must be " + (list ? "a list" : "an object") + ", not " + kind_of(*it);
            return false;
        }
    }
    if (!override_path.empty()) {
        std::error_code ec;
        if (std::filesystem::exists(override_path, ec)) {
            nlohmann::json over;
            if (!read(override_path, over, error)) return false;
            nlohmann::json patched = merged;
            patched.merge_patch(over);
            if (!same_kinds(merged, patched, "", override_path, error)) return false;
            merged = std::move(patched);
        }
    }
    root() = merged;
    return true;
}

// Walks the dotted path in place: the game reads its identifiers while it plays, and a read must not
// allocate.
static const nlohmann::json* at(std::string_view dotted) {
    const nlohmann::json* j = &Settings::root();
    while (true) {
        size_t dot = dotted.find('.');
        std::string_view seg = dotted.substr(0, dot);
        if (!j->is_object()) return nullptr;
        auto it = j->find(seg);
        if (it == j->end()) return nullptr;
        j = &*it;
        if (dot == std::string_view::npos) return j;
        dotted.remove_prefix(dot + 1);
    }
}

const std::string* Settings::text_at(std::string_view dotted) {
    auto* j = at(dotted);
    return j && j->is_string() ? &j->get_ref<const std::string&>() : nullptr;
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
