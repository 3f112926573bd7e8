// The UI reads on a phone: no label in the level's UI is set smaller than 28 reference pixels (of the
// 1080 x 1920 canvas), and every label's text fits the typefaces the front-end has. Outside the shop's
// cards, no label of the level as the game builds it is smaller than 32.
#include "app/game.h"
#include "engine/scene.h"
#include "engine/ui_button.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"

#include "process_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void labels(const nlohmann::json& o, const std::string& path, std::vector<std::pair<std::string, nlohmann::json>>& out) {
    std::string here = path.empty() ? o.value("name", std::string("?")) : path + "/" + o.value("name", std::string("?"));
    for (auto& c : o.value("components", nlohmann::json::array()))
        if (c.value("type", std::string()) == "UIText") out.push_back({here, c.value("fields", nlohmann::json::object())});
    for (auto& ch : o.value("children", nlohmann::json::array())) labels(ch, here, out);
}

TEST(UIReadability, NoLabelIsSmallerThanAPhoneCanShow) {
    std::ifstream in(std::string(SWERVE_SOURCE_DIR) + "/data/scenes/ui.json");
    ASSERT_TRUE(in);
    auto doc = nlohmann::json::parse(in);
    std::vector<std::pair<std::string, nlohmann::json>> all;
    for (auto& o : doc["objects"]) labels(o, "", all);
    ASSERT_GT(all.size(), 50u);
    for (auto& [path, f] : all) {
        EXPECT_GE(f.value("font_size", 48), 28) << path;
        std::string face = f.value("font", std::string("Sans"));
        EXPECT_TRUE(face == "Sans" || face == "Display" || face == "Icons") << path << ": " << face;
    }
}

void live_labels(const eng::Object& o, const std::string& path, std::vector<std::pair<std::string, int>>& out) {
    std::string here = path.empty() ? o.name() : path + "/" + o.name();
    if (auto* t = o.get_component<eng::UIText>()) out.push_back({here, t->font_size});
    for (int i = 0; i < o.child_count(); ++i) live_labels(*o.child(i), here, out);
}

// The level as the game builds it: the UI, the daily screen's, what components set at start.
class LiveUI : public ::testing::Test {
protected:
    void SetUp() override {
        reset_process_state();
        dir_ = std::filesystem::temp_directory_path() / ("swerve-readability-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        swerve::Options o;
        o.headless = true;
        o.scene_file = std::string(SWERVE_DATA_DIR) + "/scenes/gameplay.json";
        o.settings_file = std::string(SWERVE_DATA_DIR) + "/settings.json";
        o.data_dir = dir_.string();
        game_ = std::make_unique<swerve::Game>(o);
        std::string error;
        ASSERT_TRUE(game_->start(&error)) << error;
        for (int i = 0; i < 3; ++i) game_->frame();
    }
    void TearDown() override {
        if (game_) game_->quit();
        game_.reset();
        std::filesystem::remove_all(dir_);
        reset_process_state();
    }
    std::filesystem::path dir_;
    std::unique_ptr<swerve::Game> game_;
};

// Every label, shown or not: at least 32 px, but for the shop's cards, which keep 28 (they are laid out
// on their own, small by design). The size is the one drawn on the 1080-wide canvas.
TEST_F(LiveUI, EveryLabelButTheShopCardsIsAtLeast32Px) {
    std::vector<std::pair<std::string, int>> all;
    for (auto& r : game_->scene().roots()) live_labels(*r, "", all);
    ASSERT_GT(all.size(), 50u);
    int shop = 0;
    for (auto& [path, size] : all) {
        bool card = path.rfind("UI/MM/Shop/", 0) == 0;
        shop += card;
        EXPECT_GE(size, card ? 28 : 32) << path;
    }
    EXPECT_GT(shop, 0) << "the shop's cards were not found where they are left out";
}

// On each screen that stacks rows, no two of its rows meet: the buttons and texts laid straight on it
// (the panel under them and the revive offers, which take one place by turns, aside).
TEST_F(LiveUI, NoTwoRowsOfAScreenMeet) {
    for (const char* screen : {"UI/GG", "UI/Settings", "UI/About", "UI/Pause"}) {
        SCOPED_TRACE(screen);
        eng::Object* s = game_->scene().find(screen);
        ASSERT_NE(s, nullptr);
        std::vector<std::pair<std::string, eng::Rect>> rows;
        for (int i = 0; i < s->child_count(); ++i) {
            eng::Object* c = s->child(i);
            auto* r = c->get_component<eng::UIRect>();
            if (!r || c->name() == "Card" || !(c->get_component<eng::UIText>() || c->get_component<eng::UIButton>() ||
                                                c->child_count() > 0))
                continue;
            rows.push_back({c->name(), r->canvas_rect()});
        }
        ASSERT_GT(rows.size(), 2u);
        for (size_t a = 0; a < rows.size(); ++a)
            for (size_t b = a + 1; b < rows.size(); ++b) {
                const eng::Rect &p = rows[a].second, &q = rows[b].second;
                bool meet = p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height;
                EXPECT_FALSE(meet) << rows[a].first << " and " << rows[b].first;
            }
    }
}

} // namespace

namespace {

nlohmann::json scene_file(const char* name) {
    std::ifstream in(std::string(SWERVE_SOURCE_DIR) + "/data/scenes/" + name);
    return in ? nlohmann::json::parse(in) : nlohmann::json();
}

const nlohmann::json* child(const nlohmann::json& o, const std::string& name) {
    auto kids = o.find("children");
    if (kids == o.end()) return nullptr;
    for (auto& c : *kids)
        if (c.value("name", std::string()) == name) return &c;
    return nullptr;
}

nlohmann::json rect_size(const nlohmann::json& o) {
    for (auto& c : o.value("components", nlohmann::json::array()))
        if (c.value("type", std::string()) == "UIRect") return c["fields"].value("size_delta", nlohmann::json::array({0, 0}));
    return nlohmann::json::array({0, 0});
}

// The shop reads on a phone: every text of the vehicle cards, the picker and the question is at least
// 32 reference pixels, and each card's vehicle is at least a third of the card's height.
TEST(UIReadability, TheShopsTextAndPicturesAreLargeEnough) {
    nlohmann::json ui = scene_file("ui.json"), shop = scene_file("shop.json");
    ASSERT_TRUE(ui.is_object() && shop.is_object());
    const nlohmann::json* cards = nullptr;
    for (auto& o : ui["objects"])
        if (const nlohmann::json* mm = child(o, "MM")) cards = child(*mm, "Shop");
    ASSERT_NE(cards, nullptr);
    std::vector<std::pair<std::string, nlohmann::json>> texts;
    labels(*cards, "", texts);
    for (auto& o : shop["objects"]) labels(o, "", texts);
    ASSERT_GT(texts.size(), 16u * 5);
    for (auto& [path, f] : texts) EXPECT_GE(f.value("font_size", 48), 32) << path;
    int seen = 0;
    for (auto& card : (*cards)["children"]) {
        const nlohmann::json* pic = child(card, "Picture");
        ASSERT_NE(pic, nullptr) << card.value("name", std::string());
        EXPECT_GE(3 * rect_size(*pic)[1].get<float>(), rect_size(card)[1].get<float>()) << card.value("name", std::string());
        ++seen;
    }
    EXPECT_EQ(seen, 16);
}

} // namespace
