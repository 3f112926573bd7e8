// How much road content is alive: scene objects, traffic cars, coin stacks, every pool's counts, and
// the engine's own lists. A long run shows these flat when nothing falls behind without being removed.
// Dump section "counts"; script checks `counts-mark NAME`, `expect-count KEY OP N` and
// `expect-count-since NAME KEY OP N` (the change since the mark).
#include "app/game.h"
#include "app/script.h"
#include "driving/AIController.h"
#include "driving/CoinStack.h"
#include "driving/Pickup.h"
#include "engine/physics_world.h"
#include "flow/GamePlayManager.h"
#include "scene_utils/Util_ObjPool.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <functional>
#include <map>
#include <string>

namespace swerve {
namespace {

// Flat key -> number: "objects", "traffic" (cars with a traffic controller), "trafficOutside" (those
// not under the gameplay manager's traffic container, which a revive would miss), "stacks", "pickups"
// (alive anywhere: in a pool's list or out on the road), "bodies", "colliders", "invokes", "routines",
// and "POOL-PATH.curLength" / "POOL-PATH.poolLength" for every pool.
std::map<std::string, double> gather(Game& g) {
    std::map<std::string, double> out;
    eng::Scene& s = g.scene();
    double traffic = 0, outside = 0, stacks = 0, pickups = 0;
    const eng::Object* container = GamePlayManager::inst ? GamePlayManager::inst->trafficContainer.get() : nullptr;
    std::function<void(const eng::Object*)> walk = [&](const eng::Object* o) {
        if (o->get_component<AIController>()) {
            ++traffic;
            if (!container || o->parent() != container) ++outside;
        }
        if (o->get_component<CoinStack>()) ++stacks;
        if (o->get_component<Pickup>()) ++pickups;
        if (auto* p = o->get_component<Util_ObjPool>()) {
            out[o->path() + ".curLength"] = p->curLength;
            out[o->path() + ".poolLength"] = p->poolLength;
        }
        for (int i = 0; i < o->child_count(); ++i) walk(o->child(i));
    };
    for (auto& r : s.roots()) walk(r.get());
    out["objects"] = static_cast<double>(s.object_count());
    out["traffic"] = traffic;
    out["trafficOutside"] = outside;
    out["stacks"] = stacks;
    out["pickups"] = pickups;
    if (auto* w = s.system<eng::PhysicsWorld>()) {
        out["bodies"] = static_cast<double>(w->body_count());
        out["colliders"] = static_cast<double>(w->collider_count());
    }
    out["invokes"] = static_cast<double>(s.invoke_count());
    out["routines"] = static_cast<double>(s.routine_count());
    return out;
}

std::map<std::string, std::map<std::string, double>>& marks() {
    static std::map<std::string, std::map<std::string, double>> m;
    return m;
}

// Checks `have OP words[at + 1]` with the operator at words[at]; `what` names the quantity in the error.
void check(ScriptContext& c, size_t at, double have, const std::string& what) {
    expect_compare(c, have, c.line.words[at], c.line.words[at + 1], what);
}

const double* lookup(ScriptContext& c, const std::map<std::string, double>& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) {
        c.error = "no count '" + key + "'";
        return nullptr;
    }
    return &it->second;
}

[[maybe_unused]] const bool registered = [] {
    add_dump_section("counts", [](Game& g) {
        nlohmann::json out = nlohmann::json::object();
        nlohmann::json pools = nlohmann::json::object();
        for (auto& [key, v] : gather(g)) {
            auto dot = key.rfind('.');
            if (dot == std::string::npos) out[key] = figure_json(v);
            else pools[key.substr(0, dot)][key.substr(dot + 1)] = figure_json(v);
        }
        out["pools"] = pools;
        return out;
    });
    ScriptCommands::add("counts-mark", "counts-mark NAME", [](ScriptContext& c) {
        if (c.line.words.size() != 2) {
            c.error = "expected a mark name";
            return;
        }
        marks()[c.line.words[1]] = gather(c.game);
    });
    ScriptCommands::add("expect-count", "expect-count KEY OP NUMBER", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4) {
            c.error = "wrong number of words";
            return;
        }
        auto now = gather(c.game);
        if (const double* have = lookup(c, now, w[1])) check(c, 2, *have, w[1]);
    });
    ScriptCommands::add("expect-count-since", "expect-count-since MARK KEY OP NUMBER", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 5) {
            c.error = "wrong number of words";
            return;
        }
        auto m = marks().find(w[1]);
        if (m == marks().end()) {
            c.error = "no counts marked as '" + w[1] + "'";
            return;
        }
        auto now = gather(c.game);
        const double* have = lookup(c, now, w[2]);
        if (!have) return;
        const double* then = lookup(c, m->second, w[2]);
        if (!then) return;
        check(c, 3, *have - *then, "the change of " + w[2] + " since " + w[1]);
    });
    return true;
}();

} // namespace
} // namespace swerve
