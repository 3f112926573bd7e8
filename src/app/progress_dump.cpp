// Dump section "missions": the three active goals as the player reads them, with their counts, and how
// many goals have been drawn and reached.
#include "app/game.h"
#include "flow/Missions.h"

#include <nlohmann/json.hpp>

namespace swerve {
namespace {

[[maybe_unused]] const bool registered = [] {
    add_dump_section("missions", [](Game&) {
        nlohmann::json out = nlohmann::json::object();
        const Missions* m = Missions::inst;
        nlohmann::json active = nlohmann::json::array();
        if (m) {
            for (int s = 0; s < Missions::kSlots; ++s) {
                int32_t count = 0, goal = 0, reward = 0;
                if (!m->Status(s, count, goal, reward)) continue;
                char title[128];
                m->Title(s, title, sizeof title);
                active.push_back({{"text", title},
                                  {"kind", m->kind[static_cast<size_t>(s)]},
                                  {"level", m->level[static_cast<size_t>(s)]},
                                  {"count", count},
                                  {"goal", goal},
                                  {"reward", reward}});
            }
            out["draws"] = m->draws;
            out["done"] = m->done;
        }
        out["active"] = active;
        return out;
    });
    return true;
}();

} // namespace
} // namespace swerve
