#ifdef __EMSCRIPTEN__
#include "app/web_front.h"

#include "app/front_end.h"
#include "app/game.h"
#include "app/session.h"
#include "driving/PlayerController.h"
#include "engine/object.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "flow/GamePlayManager.h"
#include "flow/NearMiss.h"
#include "platform/web_page.h"
#include "values/Util_GlobalValues.h"
#include "values/keys.h"

#include <nlohmann/json.hpp>

namespace swerve {
namespace {

nlohmann::json value_of(const char* name) {
    auto v = Util_GlobalValues::Get_Value(name);
    if (const auto* i = Util_GlobalValues::As_Int(v)) return *i;
    if (const auto* f = Util_GlobalValues::As_Float(v)) return *f;
    if (const auto* t = Util_GlobalValues::As_Text(v)) return *t;
    return nullptr;
}

} // namespace

void run_in_page(Session& session) {
    Game& game = session.game();
    FrontEnd& window = *session.window();
    // A page is closed by its tab, not from inside: the menu's Exit would only freeze it.
    if (eng::Object* exit = game.scene().find("UI/MM/Exit")) exit->set_active(false);
    plat::WebLoop loop;
    loop.step = [&session] { return session.step(); };
    loop.finish = [&session] { return session.finish(); };
    // A hidden tab is the application sent to the background: a run pauses (its pause screen is up when
    // the player comes back) and the store commits, as on a phone.
    loop.hidden = [&window](bool hidden) {
        if (hidden) {
            window.focus(false);
            window.minimized(true);
        } else {
            window.minimized(false);
            window.focus(true);
        }
    };
    loop.saved = [&game] { return game.prefs().digest(); };
    // Vibration on a phone: the Vibration API, where the browser has it.
    game.haptics().sink = [](float, int ms) { plat::web_vibrate(ms); };
    loop.state = [&game] {
        // The player's car across the road: -1, 0 and 1 are the lanes' centres.
        GamePlayManager* m = GamePlayManager::inst;
        PlayerController* pc = m ? m->playerController.get() : nullptr;
        nlohmann::json lane = pc ? nlohmann::json(pc->object()->position().x) : nlohmann::json(nullptr);
        // The traffic near the car, as [x, distance ahead] (behind is negative), for a test that drives.
        nlohmann::json traffic = nlohmann::json::array();
        eng::Object* cars = m ? m->trafficContainer.get() : nullptr;
        if (pc && cars)
            for (int i = 0; i < cars->child_count(); ++i) {
                eng::Object* car = cars->child(i);
                if (!car->active_in_hierarchy()) continue;
                float dy = car->position().y - pc->object()->position().y;
                if (dy > -4 && dy < 30) traffic.push_back({car->position().x, dy});
            }
        return nlohmann::json{{"state", value_of(values::keys::GameState)}, {"score", value_of(values::keys::Score)},
                              {"best", value_of(values::keys::BestScore)}, {"coins", value_of(values::keys::Coin)},
                              {"lane", lane}, {"screen", game.screen_height()},
                              {"nearMisses", NearMiss::inst ? NearMiss::inst->runCount : 0}, {"traffic", traffic}}
            .dump();
    };
    plat::web_run_loop(std::move(loop));
}

} // namespace swerve
#endif
