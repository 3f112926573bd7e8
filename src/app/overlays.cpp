#include "app/overlays.h"

#include "app/game.h"
#include "engine/camera.h"
#include "engine/number_format.h"
#include "engine/physics_world.h"
#include "engine/ui_system.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "scene_utils/Util_Spawner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace swerve {
namespace {

constexpr float kW = 1080;
// The canvas's height: 1920 on a 9:16 screen, more on a taller phone (the width stays 1080). Set from the
// UI's screen at each update and from the canvas at each paint.
float kH = 1920;

// The close button of the service screens and ads, in canvas pixels (origin top left).
constexpr SDL_FRect kCloseBox{kW - 170, 60, 120, 120};
// The panel the leaderboard and the achievements are drawn on, and their rows' colour on it.
[[maybe_unused]] SDL_FRect panel_box() { return {30, 30, kW - 60, kH - 60}; }
constexpr eng::Color kRowColour{0.2f, 0.25f, 0.36f, 1};
// Notices sit where no control or title is: on the menu and the game-over screen the strip under the
// bottom row of buttons; during a run just under the HUD, clear of the touch buttons at the bottom.
[[maybe_unused]] SDL_FRect notice_low() { return {190, kH - 74, 700, 64}; }
constexpr SDL_FRect kNoticeRun{190, 240, 700, 64};

// Glyphs of the icon font, by code point.
constexpr const char* kIconClose = "\ue5cd";
constexpr const char* kIconLeaderboard = "\uf20c";
constexpr const char* kIconTrophy = "\uea23";

bool in_box(eng::Vec2 p, SDL_FRect r) {
    float y = kH - p.y; // canvas points come with the origin at the bottom left
    return p.x >= r.x && p.x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

#ifndef SWERVE_HEADLESS_ONLY
void walk_spawners(const eng::Object* o, std::vector<const Util_Spawner*>& out) {
    if (!o->active_in_hierarchy()) return;
    if (auto* s = o->get_component<Util_Spawner>()) out.push_back(s);
    for (int i = 0; i < o->child_count(); ++i) walk_spawners(o->child(i), out);
}
#endif

} // namespace

void Overlays::update(Game& game, double frame_ms, double physics_ms) {
    frame_ms_ = frame_ms;
    physics_ms_ = physics_ms;
    now_ = game.scene().time().unscaled_time;
    ads_ = sdk::ads::on_screen();
    // A banner at the top covers the screen's top strip: the UI lays itself out below it, as a phone's
    // layout keeps clear of a notch, so the score and the pause button stay in sight and in reach.
    float inset = 0;
    if (ads_.banner && banner_at_top()) inset = banner_height();
    auto& ui = game.scene().ensure_system<eng::UISystem>();
    ui.set_top_inset(inset);
    kH = ui.screen_size().y;
    if (auto req = sdk::games::take_screen_request()) {
        screen_ = Screen{req->screen == "achievements" ? "Achievements" : "Leaderboard",
                         req->id.empty() ? GameManager::LEADERBOARD_ID() : req->id, {}, {}, -1};
    }
    // Read again while it is up: a score posted a moment ago lands in the service a little later.
    if (screen_ && now_ - screen_->read_at >= 0.25) {
        screen_->read_at = now_;
        screen_->rows.clear();
        if (screen_->kind == "Achievements") {
            screen_->awards = sdk::games::achievement_list();
            if (screen_->awards.empty()) screen_->rows.push_back("No achievements yet: play a run!");
        } else {
            int rank = 1;
            for (auto& e : sdk::games::top_scores(screen_->id, 10)) {
                char line[160];
                std::snprintf(line, sizeof line, "%2d.  %-16s %10lld", rank++, e.player_id.c_str(), static_cast<long long>(e.score));
                screen_->rows.push_back(line);
            }
            if (screen_->rows.empty()) screen_->rows.push_back("No scores yet: finish a run to post one.");
        }
    }
    bool in = sdk::games::social::local_user_authenticated();
    if (in && !signed_in_) {
        notice_ = "Signed in to game services";
        notice_until_ = now_ + 2.5;
    }
    signed_in_ = in;
    // The player hears of trouble with the save when it starts (the log has the details): a store that
    // cannot be read, or a commit that failed and will be tried again.
    const std::string& store = game.prefs().notice();
    if (store != store_notice_) {
        store_notice_ = store;
        if (!store.empty()) {
            notice_ = game.prefs().read_only() ? "Save is read-only: progress will not be kept"
                      : game.prefs().loaded()  ? "Progress cannot be saved now"
                                               : "Saved progress cannot be read";
            notice_until_ = now_ + 5;
        }
    }
}

bool Overlays::pointer(eng::Vec2 p, plat::PointerPhase phase) {
    if (screen_) {
        if (phase == plat::PointerPhase::Up && in_box(p, kCloseBox)) screen_.reset();
        return true;
    }
    return ads_.fullscreen; // a full-screen ad takes every touch; the stand-in closes it
}

bool Overlays::key(std::string_view name, bool down) {
    if (screen_) {
        if (down && (name == "Escape" || name == "Enter" || name == "Space")) screen_.reset();
        return true;
    }
    return ads_.fullscreen;
}

#ifndef SWERVE_HEADLESS_ONLY // the headless program draws nothing
void Overlays::paint(plat::SdlDraw& d, Game& game) {
    kH = static_cast<float>(d.height());
    paint_ads(d);
    if (screen_) paint_screen(d);
    if (now_ < notice_until_) {
        SDL_FRect box = GamePlayManager::isPlaying ? kNoticeRun : notice_low();
        d.round_rect(box, 24, {0.1f, 0.12f, 0.16f, 0.9f});
        d.text(notice_, box, 32, {1, 1, 1, 1});
    }
    if (debug_) paint_debug(d, game);
}

#endif

// A 320 x 50 banner is the width of a phone: drawn across the canvas, in proportion.
float Overlays::banner_height() const {
    return kW * static_cast<float>(ads_.banner_size.height) / static_cast<float>(std::max(1, ads_.banner_size.width));
}

bool Overlays::banner_at_top() const {
    return ads_.banner_position == sdk::ads::AdPosition::Top || ads_.banner_position == sdk::ads::AdPosition::TopLeft ||
           ads_.banner_position == sdk::ads::AdPosition::TopRight;
}

#ifndef SWERVE_HEADLESS_ONLY
void Overlays::paint_ads(plat::SdlDraw& d) {
    if (ads_.banner) {
        float h = banner_height();
        bool top = banner_at_top();
        SDL_FRect r{0, top ? 0 : kH - h, kW, h};
        d.fill_rect(r, {0.97f, 0.97f, 0.93f, 1});
        d.fill_rect({r.x, top ? r.y + r.h - 4 : r.y, r.w, 4}, {0.75f, 0.75f, 0.7f, 1});
        d.text("Test Ad  \u2022  Your banner here", {r.x + 20, r.y, r.w - 40, r.h}, 40, {0.25f, 0.25f, 0.3f, 1});
    }
    if (!ads_.fullscreen) return;
    bool video = ads_.fullscreen_kind == sdk::ads::AdKind::RewardedVideo;
    d.fill_rect({0, 0, kW, kH}, {0.05f, 0.06f, 0.09f, 1});
    double total = std::max(0.01, ads_.closes_at - ads_.opened_at);
    double left = std::max(0.0, ads_.closes_at - ads_.now);
    d.text(video ? "Rewarded video" : "Advertisement", {0, 500, kW, 120}, 72, {1, 1, 1, 1});
    d.text(video ? "Watch to the end for your reward" : "A word from our sponsors", {0, 640, kW, 80}, 40, {0.7f, 0.75f, 0.85f, 1});
    // A progress bar and the countdown; the close button is live only once the ad may close.
    SDL_FRect bar{140, 1000, kW - 280, 24};
    d.round_rect(bar, 12, {0.25f, 0.27f, 0.32f, 1});
    d.round_rect({bar.x, bar.y, bar.w * static_cast<float>(1 - left / total), bar.h}, 12, {0.3f, 0.8f, 0.45f, 1});
    char count[32];
    std::snprintf(count, sizeof count, "%d", static_cast<int>(std::ceil(left)));
    d.round_rect(kCloseBox, 60, {0.2f, 0.22f, 0.26f, 1});
    if (left > 0) d.text(count, kCloseBox, 56, {1, 1, 1, 1});
    else d.text(kIconClose, kCloseBox, 64, {1, 1, 1, 1}, eng::TextAlignment::Center, false, eng::FontFace::Icons);
}

void Overlays::paint_screen(plat::SdlDraw& d) {
    // The screen sits on a panel of its own over a dark wash: nothing of the menu shows through its rows.
    d.fill_rect({0, 0, kW, kH}, {0.02f, 0.03f, 0.06f, 0.92f});
    d.round_rect(panel_box(), 40, {0.29f, 0.36f, 0.54f, 1});
    d.round_rect({panel_box().x + 6, panel_box().y + 6, panel_box().w - 12, panel_box().h - 12}, 34, {0.12f, 0.16f, 0.25f, 1});
    // The icon beside the title, both on one line under the close button's top.
    d.text(screen_->kind == "Achievements" ? kIconTrophy : kIconLeaderboard, {110, 60, 120, 120}, 88, {1, 0.85f, 0.3f, 1},
           eng::TextAlignment::Center, false, eng::FontFace::Icons);
    d.text(screen_->kind, {0, 60, kW, 120}, 80, {1, 0.85f, 0.3f, 1}, eng::TextAlignment::Center, true, eng::FontFace::Display);
    if (!screen_->awards.empty()) paint_awards(d);
    float y = 230;
    for (auto& row : screen_->rows) {
        d.round_rect({90, y, kW - 180, 96}, 24, kRowColour);
        d.text(row, {130, y, kW - 260, 96}, 42, {1, 1, 1, 1}, eng::TextAlignment::Left, false);
        y += 116;
    }
    d.round_rect(kCloseBox, 60, {0.25f, 0.28f, 0.34f, 1});
    d.text(kIconClose, kCloseBox, 64, {1, 1, 1, 1}, eng::TextAlignment::Center, false, eng::FontFace::Icons);
    d.text("Esc or B to close", {0, kH - 76, kW, 44}, 32, {0.6f, 0.65f, 0.75f, 1});
}

// One row an achievement: its name and how far the player is (a tick once it is unlocked) on the first
// line, what it asks on the second, and for the incremental ones a bar along the row's foot; a hidden
// one says only that it is there. Every text is at least 32 px, and the rows stand apart.
void Overlays::paint_awards(plat::SdlDraw& d) {
    float y = 200;
    constexpr float kRow = 100, kStep = 110;
    for (auto& a : screen_->awards) {
        SDL_FRect box{70, y, kW - 140, kRow};
        d.round_rect(box, 20, a.unlocked ? eng::Color{0.17f, 0.33f, 0.24f, 1} : kRowColour);
        const char* name = a.hidden ? "Hidden achievement" : a.name.c_str();
        const char* what = a.hidden ? "Keep playing to find it" : a.description.c_str();
        d.text(name, {100, y + 6, 600, 44}, 36, {1, 1, 1, 1}, eng::TextAlignment::Left, true);
        d.text(what, {100, y + 48, kW - 200, 40}, 32, {0.75f, 0.8f, 0.9f, 1}, eng::TextAlignment::Left, false);
        char right[48];
        if (a.unlocked) std::snprintf(right, sizeof right, "\u2713 Unlocked");
        else if (a.goal > 0)
            std::snprintf(right, sizeof right, "%s/%s", eng::format_number(std::min(a.steps, a.goal), "N0").c_str(),
                          eng::format_number(a.goal, "N0").c_str());
        else std::snprintf(right, sizeof right, "Locked");
        d.text(right, {kW - 400, y + 6, 300, 44}, 34, a.unlocked ? eng::Color{0.5f, 1, 0.6f, 1} : eng::Color{1, 0.85f, 0.3f, 1},
               eng::TextAlignment::Right, true);
        if (a.goal > 0 && !a.unlocked) {
            SDL_FRect bar{box.x + 30, y + kRow - 10, box.w - 60, 6};
            d.round_rect(bar, 3, {1, 1, 1, 0.15f});
            float share = std::clamp(static_cast<float>(a.steps) / static_cast<float>(a.goal), 0.0f, 1.0f);
            if (share > 0) d.round_rect({bar.x, bar.y, std::max(6.0f, bar.w * share), bar.h}, 3, {0.35f, 0.85f, 0.45f, 1});
        }
        y += kStep;
    }
}

void Overlays::paint_debug(plat::SdlDraw& d, Game& game) {
    eng::Scene& scene = game.scene();
    // Spawner guides: the boxes the spawners place copies in, where the camera sees them.
    if (const eng::Camera* cam = eng::Camera::main()) {
        std::vector<const Util_Spawner*> spawners;
        for (auto& r : scene.roots()) walk_spawners(r.get(), spawners);
        float ppu = kH / (2 * cam->half_height());
        for (auto* s : spawners) {
            // The box a spawner places copies in: its position and twice its half-size.
            eng::Vec2 c = cam->world_to_screen_point(s->object()->position());
            float w = std::max(0.3f, 2 * s->spawnArea.x) * ppu, h = std::max(0.3f, 2 * s->spawnArea.y) * ppu;
            SDL_FRect r{c.x - w / 2, kH - c.y - h / 2, w, h};
            d.frame_rect(r, 4, {0.2f, 1, 0.4f, 0.9f});
            d.text(s->object()->name(), {r.x - 200, r.y - 50, r.w + 400, 44}, 32, {0.2f, 1, 0.4f, 1});
        }
    }
    auto* phys = scene.system<eng::PhysicsWorld>();
    constexpr int kLines = 6;
    char lines[kLines][96];
    std::snprintf(lines[0], sizeof lines[0], "frame %.2f ms (%.0f fps)", frame_ms_, frame_ms_ > 0 ? 1000.0 / frame_ms_ : 0.0);
    std::snprintf(lines[1], sizeof lines[1], "physics %.3f ms", physics_ms_);
    std::snprintf(lines[2], sizeof lines[2], "objects %zu", scene.object_count());
    std::snprintf(lines[3], sizeof lines[3], "bodies %zu  colliders %zu", phys ? phys->body_count() : 0, phys ? phys->collider_count() : 0);
    std::snprintf(lines[4], sizeof lines[4], "contacts %zu", phys ? phys->touching_count() : 0);
    // Which of SDL's renderers the window chose at start: "software" is the fallback.
    SDL_RendererInfo info;
    const char* renderer = SDL_GetRendererInfo(d.renderer(), &info) == 0 && info.name ? info.name : "?";
    std::snprintf(lines[5], sizeof lines[5], "renderer %s%s", renderer,
                  std::strcmp(renderer, "software") == 0 ? " (fallback)" : "");
    d.round_rect({20, 220, 560, kLines * 52 + 30}, 16, {0, 0, 0, 0.65f});
    for (int i = 0; i < kLines; ++i)
        d.text(lines[i], {44, 235 + 52.0f * static_cast<float>(i), 520, 52}, 34, {0.8f, 1, 0.8f, 1}, eng::TextAlignment::Left, false);
}
#endif

} // namespace swerve
