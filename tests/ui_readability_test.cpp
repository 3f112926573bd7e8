// The UI reads on a phone: no label in the level's UI is set smaller than 28 reference pixels (of the
// 1080 x 1920 canvas), and every label's text fits the typefaces the front-end has.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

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

} // namespace
