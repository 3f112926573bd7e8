/*
 * Writes the text out as a JSON string, wherever it is kept.
 */
#include "sdk/inline_text.h"

#include <nlohmann/json.hpp>

namespace sdk {

void to_json(nlohmann::json& out, const InlineText& text) { out = text.str(); }

} // namespace sdk
