// What the window shows over the scene that the scene does not hold: the ads' banner strip and
// full-screen ads, the game services' leaderboard and achievements screens and sign-in notice, and
// the F1 debug read-out. The same overlays draw into screenshots, so pictures show what a player sees.
#pragma once

#include "platform/sdl_draw.h"
#include "platform/window.h"
#include "sdk/ads.h"
#include "sdk/games.h"

#include <optional>
#include <string>
#include <vector>

namespace swerve {

class Game;

class Overlays {
public:
    // Once a frame, after the frame ran: takes the services' screen requests and notices.
    void update(Game& game, double frame_ms, double physics_ms);
    void paint(plat::SdlDraw& draw, Game& game);

    // Input that lands on an overlay stays there: true when it was taken.
    bool pointer(eng::Vec2 p, plat::PointerPhase phase);
    bool key(std::string_view name, bool down);

    void toggle_debug() { debug_ = !debug_; }
    bool debug() const { return debug_; }
    bool service_screen_open() const { return screen_.has_value(); }
    bool fullscreen_ad() const { return ads_.fullscreen; }

private:
    struct Screen {
        std::string kind; // "Leaderboard" or "Achievements"
        std::string id;   // the leaderboard's
        std::vector<std::string> rows;
        std::vector<sdk::games::AchievementView> awards; // the achievements screen's rows
        double read_at = -1;
    };
    void paint_ads(plat::SdlDraw& d);
    float banner_height() const; // canvas pixels
    bool banner_at_top() const;
    void paint_screen(plat::SdlDraw& d);
    void paint_awards(plat::SdlDraw& d);
    void paint_debug(plat::SdlDraw& d, Game& game);

    sdk::ads::OnScreen ads_;
    std::optional<Screen> screen_;
    bool signed_in_ = false;
    double notice_until_ = -1;
    std::string notice_;
    std::string store_notice_; // the preference store's notice last seen
    double now_ = 0;
    bool debug_ = false;
    double frame_ms_ = 0, physics_ms_ = 0;
};

} // namespace swerve
