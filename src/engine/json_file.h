// Reading JSON from files and texts that may be hostile: a size limit, a nesting limit and a limit on the
// number of values, checked before any document is built, and every failure a message naming the file.
// Nothing here throws.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace eng {

struct JsonLimits {
    size_t max_bytes = 8u << 20;    // bytes, default 8 MiB (the level's largest file is about 150 KB); 1 .. 1 GiB
    int max_depth = 100;            // nesting of arrays and objects, default 100 (the level uses 12); 1 .. 10000
    size_t max_values = 1u << 20;   // values of any kind, default 1,048,576; 1 .. 100 million
};

// False with *error ("<name>: ...") when the text is not JSON, breaks a limit or holds a number that no
// double can hold.
bool parse_json_text(std::string_view text, const std::string& name, nlohmann::json& out, std::string* error,
                     const JsonLimits& limits = {});
// As parse_json_text, for a file: also refuses a path that is not a regular file (a folder, a device).
bool read_json_file(const std::string& path, nlohmann::json& out, std::string* error, const JsonLimits& limits = {});

} // namespace eng
