// The UI layer kept in a texture (the browser's menu): a list that changes in anything drawn gets a new
// hash, and a renderer that cannot keep the layer (SDL's software one: no custom blending) or a short
// list draws every frame as it is. That the kept layer looks like the drawn one is read where the
// player sees it: the browser test's menu against its reference picture.
#include "engine/assets.h"
#include "engine/ui_text.h"
#include "platform/ui_layer_cache.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Fixture {
    eng::SpriteAsset button, card;
    eng::UIText label, other;
    std::vector<eng::UIDraw> list() const {
        std::vector<eng::UIDraw> ui(3);
        ui[0].kind = eng::UIDraw::Kind::Panel;
        ui[0].rect = {10, 20, 300, 100};
        ui[0].color = {0.1f, 0.2f, 0.3f, 0.8f};
        ui[1].kind = eng::UIDraw::Kind::Image;
        ui[1].rect = {20, 30, 120, 60};
        ui[1].sprite = &button;
        ui[1].color = {1, 1, 1, 1};
        ui[2].kind = eng::UIDraw::Kind::Text;
        ui[2].rect = {20, 30, 120, 60};
        ui[2].text = &label;
        return ui;
    }
};

TEST(UiLayerCache, AnythingDrawnChangesTheHash) {
    Fixture f;
    f.label.text = "250 coins";
    f.other.text = "250 coins";
    const auto base = f.list();
    EXPECT_EQ(plat::UiLayerCache::hash(base), plat::UiLayerCache::hash(f.list())) << "the same list";
    const std::vector<std::pair<std::string, std::function<void(std::vector<eng::UIDraw>&, Fixture&)>>> changes = {
        {"a rect a pixel over", [](auto& ui, auto&) { ui[0].rect.x += 1; }},
        {"a colour's alpha", [](auto& ui, auto&) { ui[0].color.a = 0.79f; }},
        {"another picture", [](auto& ui, auto& fx) { ui[1].sprite = &fx.card; }},
        {"a canvas scale", [](auto& ui, auto&) { ui[1].scale = 0.5f; }},
        {"the text", [](auto&, auto& fx) { fx.label.text = "260 coins"; }},
        {"the text in bold", [](auto&, auto& fx) { fx.label.bold = true; }},
        {"the text's size", [](auto&, auto& fx) { fx.label.font_size = 47; }},
        {"the text's outline", [](auto&, auto& fx) { fx.label.outline = 2; }},
        {"another label with the same words", [](auto& ui, auto& fx) { ui[2].text = &fx.other; fx.other.color.g = 0.5f; }},
        {"an item fewer", [](auto& ui, auto&) { ui.pop_back(); }},
        {"the order", [](auto& ui, auto&) { std::swap(ui[0], ui[1]); }},
    };
    for (const auto& [what, change] : changes) {
        Fixture g;
        g.label.text = "250 coins";
        g.other.text = "250 coins";
        auto ui = g.list();
        uint64_t before = plat::UiLayerCache::hash(ui);
        change(ui, g);
        EXPECT_NE(plat::UiLayerCache::hash(ui), before) << what;
    }
}

TEST(UiLayerCache, DrawsDirectlyWhereItCannotKeepTheLayer) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 108, 192, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(surface, nullptr);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(r, nullptr);
    Fixture f;
    auto ui = f.list();
    while (ui.size() < 40) ui.push_back(ui[0]);
    struct Case {
        const char* what;
        size_t items;
    } cases[] = {{"a long list on a renderer without custom blending", 40}, {"a short list", 3}};
    for (const Case& c : cases) {
        plat::UiLayerCache cache(r, 108, 192);
        std::vector<eng::UIDraw> list(ui.begin(), ui.begin() + static_cast<long>(c.items));
        int painted = 0;
        for (int frame = 0; frame < 5; ++frame) cache.draw(list, [&] { ++painted; });
        EXPECT_EQ(painted, 5) << c.what;
        EXPECT_EQ(cache.copies(), 0) << c.what;
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
}

} // namespace
