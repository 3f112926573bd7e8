#include "platform/web_page.h"

#include "engine/log.h"

#include <emscripten.h>

#include <cstdlib>
#include <utility>

// EM_ASM names its arguments $0, $1, ...
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"

namespace plat {
namespace {

WebLoop g_loop;
bool g_hidden = false;
bool g_ended = false;
uint32_t g_saved = 0;
std::string g_state; // the last answer of swerve_web_state, kept so that the page can read it

void tick() {
    // A hidden tab gets no animation frames anyway; this keeps a frame that slips through from running
    // the game behind its pause screen.
    if (g_hidden || g_ended) return;
    bool more = g_loop.step();
    if (g_loop.saved) {
        uint32_t now = g_loop.saved();
        if (now != g_saved) {
            g_saved = now;
            web_sync_saves();
        }
    }
    if (!more) {
        g_ended = true;
        emscripten_cancel_main_loop();
        int rc = g_loop.finish();
        web_sync_saves();
        EM_ASM({ if (Module.swerveEnded) Module.swerveEnded($0); }, rc);
    }
}

} // namespace

void web_sync_saves() {
    // The page writes one copy at a time and tries a failed write again (page.js).
    EM_ASM({
        if (Module.swerveSyncSaves) Module.swerveSyncSaves();
    });
}

void web_vibrate(int ms) {
    EM_ASM({ if (navigator.vibrate) navigator.vibrate($0); }, ms);
}

void web_run_loop(WebLoop loop) {
    g_loop = std::move(loop);
    if (g_loop.saved) g_saved = g_loop.saved();
    eng::Log::info("web: the frame loop runs from the page's animation frames");
    EM_ASM({ if (Module.swerveStarted) Module.swerveStarted(); });
    // 0: the browser's own rate (requestAnimationFrame); true: never returns to the caller.
    emscripten_set_main_loop(tick, 0, true);
    std::abort(); // not reached
}

} // namespace plat

extern "C" {

// The page's visibilitychange handler.
EMSCRIPTEN_KEEPALIVE void swerve_web_visibility(int hidden) {
    using namespace plat;
    bool h = hidden != 0;
    if (h == g_hidden || g_ended) return;
    if (h && g_loop.hidden) g_loop.hidden(true);
    g_hidden = h;
    if (!h && g_loop.hidden) g_loop.hidden(false);
    if (h) web_sync_saves();
}

// The test hook: the game's values as JSON, e.g. {"state":"MM","score":0,"best":120,"coins":500}.
EMSCRIPTEN_KEEPALIVE const char* swerve_web_state() {
    plat::g_state = plat::g_loop.state ? plat::g_loop.state() : std::string("{}");
    return plat::g_state.c_str();
}

// True once the frame loop runs.
EMSCRIPTEN_KEEPALIVE int swerve_web_ready() {
    return plat::g_loop.step ? 1 : 0;
}

} // extern "C"
