// Brings the SDK stand-ins up with the game: started with the settings file's "sdk" section on the
// virtual clock, tied to the main-thread queue, listed in dumps and driven by script commands.
#include "app/game.h"
#include "app/script.h"
#include "engine/log.h"
#include "engine/settings.h"
#include "sdk/sdk.h"
#include "services/Util_AdMob.h"
#include "services/Util_FirebaseAnalytics.h"
#include "services/Util_GooglePlayServices.h"

namespace swerve {
namespace {

// The lambda runs during static initialisation, before main, so it only registers callbacks. The
// Game itself is touched later, when a start hook, a dump or a script command calls back. The bool
// exists to give the lambda an initialiser to run in.
[[maybe_unused]] const bool registered = [] {
    Game::start_hooks().push_back([](Game& g) {
        sdk::Settings s;
        const auto& root = eng::Settings::root();
        if (root.contains("sdk")) s = root["sdk"].get<sdk::Settings>();
        // Set after the section is read, so the run's own seed replaces a seed given in the
        // settings file.
        s.seed = g.options().seed;
        // A failed start is only a warning: the game still starts, and the queue is attached
        // either way.
        if (!sdk::start(s, g.options().data_dir, g.options().real_clock ? sdk::ClockMode::Real : sdk::ClockMode::Virtual))
            eng::Log::warning("SDK stand-ins could not use " + g.options().data_dir + "; they run without storing");
        sdk::attach(g.scene().main_queue());
    });
    add_dump_section("sdk", [](Game&) { return sdk::dump_state(); });
    // The wrappers' own statics, as the game sees them (the stand-ins' view is under "sdk").
    add_dump_section("services", [](Game&) {
        // Pointers are dumped as set or not set, because their addresses would differ between runs
        // that are otherwise equal.
        return nlohmann::json{
            {"Util_AdMob",
             {{"testAppID", Util_AdMob::testAppID},
              {"testModeEnabled", Util_AdMob::testModeEnabled},
              {"testDeviceID", Util_AdMob::testDeviceID},
              {"testAdBannerID", Util_AdMob::testAdBannerID},
              {"testAdInterID", Util_AdMob::testAdInterID},
              {"testAdRewardID", Util_AdMob::testAdRewardID},
              {"lastReq_Banner", Util_AdMob::lastReq_Banner != nullptr},
              {"lastReq_Intertitial", Util_AdMob::lastReq_Intertitial != nullptr},
              {"rewardedADsInst", Util_AdMob::rewardedADsInst != nullptr},
              {"onRewarded", Util_AdMob::onRewarded.Count()}}},
            {"Util_FirebaseAnalytics",
             {{"isReady", Util_FirebaseAnalytics::isReady.load()}, {"app", Util_FirebaseAnalytics::app != nullptr}}},
            {"Util_GooglePlayServices",
             {{"isAuthAttemped", Util_GooglePlayServices::isAuthAttemped},
              {"isConnected", Util_GooglePlayServices::isConnected.load()}}}};
    });
    ScriptCommands::add("ads", "ads fill on|off, or ads latency SECONDS", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() == 3 && w[1] == "fill" && (w[2] == "on" || w[2] == "off")) {
            sdk::set_ads_fill(w[2] == "on");
            return;
        }
        eng::Arg a;
        if (w.size() == 3 && w[1] == "latency" && parse_literal(w[2], a)) {
            // Any literal other than an integer or a float becomes -1, which the range test below
            // refuses. So "ads latency 2" sets 2.0, while a quoted text ends in the usage error,
            // as a negative number does.
            double s = std::holds_alternative<int>(a) ? std::get<int>(a) : std::holds_alternative<float>(a) ? std::get<float>(a) : -1;
            if (s >= 0) {
                sdk::set_ads_latency(s);
                return;
            }
        }
        c.error = "expected 'ads fill on|off' or 'ads latency SECONDS'";
    });
    ScriptCommands::add("signin", "signin ok|fail", [](ScriptContext& c) {
        auto& w = c.line.words;
        // The word count is tested first, so a bare "signin" never reads w[1].
        if (w.size() != 2 || (w[1] != "ok" && w[1] != "fail")) {
            c.error = "expected 'signin ok' or 'signin fail'";
            return;
        }
        sdk::set_signin_ok(w[1] == "ok");
    });
    return true;
}();

} // namespace
} // namespace swerve
