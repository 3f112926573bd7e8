// Deployment settings: one JSON document (data/settings.json, overridable per deployment) that the
// game and the SDK stand-ins read their identifiers and tunables from.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace eng {

class Settings {
public:
    // Loads `base`, then merges `override_path` over it when that file exists. False with *error on a
    // missing base file or bad JSON; the settings then stay as they were.
    static bool load(const std::string& base, const std::string& override_path, std::string* error);
    static nlohmann::json& root();
    // Reads a dotted path ("deployment.ADMOB_APPID"); `def` when it is absent or of another kind.
    static std::string text(const std::string& dotted, const std::string& def);
    // The same text in place, without a copy; null when it is absent or of another kind. It stays valid
    // until the settings are loaded again or changed through root().
    static const std::string* text_at(std::string_view dotted);
    static double number(const std::string& dotted, double def);
    static bool flag(const std::string& dotted, bool def);
};

} // namespace eng
