// Tests for turning our SVG art into pixels: the pixel layout SDL is handed, paint substitution, broken input,
// and that every file under data/art renders at its own size with vehicle art that fits its template.
#include "engine/log.h"
#include "platform/svg_raster.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Checks the SVG rasteriser against small inline drawings whose pixels are known in advance, then
// against the shipped art under the data directory. The inline tests fix the byte layout, the
// recolouring done by text substitution before rasterising, and the way failures are reported. The
// two art tests read a file, ask for its stated size and rasterise at that size, so they depend on
// the behaviour the inline tests pin down. The tests share the global log, which the fixture
// empties before each one because several assert its exact contents.
const fs::path kArt = fs::path(SWERVE_DATA_DIR) / "art";

// Copies the pixel's four bytes as they lie in memory, so the result shows the order handed on and
// does not depend on the machine's endianness. The row stride is w, and x and y must lie inside
// the image because nothing checks them.
std::array<uint8_t, 4> bytes_at(const std::vector<uint32_t>& px, int w, int x, int y) {
    std::array<uint8_t, 4> out{};
    std::memcpy(out.data(), &px[static_cast<size_t>(y) * w + x], 4);
    return out;
}

class SvgRasterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Broken input is logged on purpose, so console output is off while a test runs and
        // TearDown turns it back on for later tests.
        eng::Log::set_console(false);
        eng::Log::clear();
    }
    void TearDown() override { eng::Log::set_console(true); }
};

// Top half opaque red, bottom half half-transparent blue: shows byte order, row order and straight alpha.
constexpr const char* kTwoBands = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4" viewBox="0 0 4 4">
<rect width="4" height="2" fill="#ff0000"/><rect y="2" width="4" height="2" fill="#0000ff" fill-opacity=".5"/></svg>)";

TEST_F(SvgRasterTest, PixelsAreStraightRgbaBytesTopRowFirstAtAnySize) {
    // The same drawing is rendered at 4 and 12 pixels a side. At 12 the red band fills rows 0 to
    // 5, so (11, 5) is its last pixel and would show an off-by-one at the boundary.
    for (int scale : {1, 3}) {
        const int n = 4 * scale;
        std::vector<uint32_t> px;
        std::string error;
        ASSERT_TRUE(plat::rasterize_svg(kTwoBands, n, n, px, &error)) << error;
        ASSERT_EQ(px.size(), static_cast<size_t>(n * n));
        EXPECT_EQ(bytes_at(px, n, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        EXPECT_EQ(bytes_at(px, n, n - 1, n / 2 - 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
        // Half opacity is 127.5 of 255, hence the tolerance of 1 on alpha. Premultiplied output
        // would have about 128 in the blue byte instead of 255.
        const auto blue = bytes_at(px, n, 1, n - 1);
        EXPECT_EQ(blue[0], 0);
        EXPECT_EQ(blue[1], 0);
        EXPECT_EQ(blue[2], 255) << "colour is un-premultiplied";
        EXPECT_NEAR(blue[3], 128, 1);
    }
    // A different aspect stretches the drawing rather than letterboxing it.
    std::vector<uint32_t> px;
    // Keeping the aspect would give a 2 x 2 image inside 8 x 2 and leave the outer columns empty.
    // Checking columns 7 and 0 shows the drawing reaches both sides. Each band is then one row
    // high.
    ASSERT_TRUE(plat::rasterize_svg(kTwoBands, 8, 2, px, nullptr));
    EXPECT_EQ(bytes_at(px, 8, 7, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(bytes_at(px, 8, 0, 1)[2], 255);
}

TEST_F(SvgRasterTest, PaintReplacesTheThreePlaceholdersAndNothingElse) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="1" viewBox="0 0 4 1">
<rect width="1" height="1" fill="#FF00FF"/><rect x="1" width="1" height="1" fill="#cc00cc"/>
<rect x="2" width="1" height="1" style="fill:#ff66ff"/><rect x="3" width="1" height="1" fill="#ff00fe"/></svg>)";
    // The paint is 51, 102, 255 in bytes. The darker shade multiplies by 0.8, giving 40.8, 81.6
    // and 204, rounded to 41, 82, 204. The lighter one moves 40 % of the way to 255: 51 + 0.4 x
    // 204 = 132.6 gives 133, and 102 + 0.4 x 153 = 163.2 gives 163.
    const eng::Color paint{0.2f, 0.4f, 1.0f, 1};
    const std::string painted = plat::apply_paint(svg, paint);
    std::vector<uint32_t> before, after;
    ASSERT_TRUE(plat::rasterize_svg(svg, 4, 1, before, nullptr));
    ASSERT_TRUE(plat::rasterize_svg(painted, 4, 1, after, nullptr));
    EXPECT_EQ(bytes_at(after, 4, 0, 0), (std::array<uint8_t, 4>{51, 102, 255, 255}));  // the paint
    EXPECT_EQ(bytes_at(after, 4, 1, 0), (std::array<uint8_t, 4>{41, 82, 204, 255}));   // x0.8
    EXPECT_EQ(bytes_at(after, 4, 2, 0), (std::array<uint8_t, 4>{133, 163, 255, 255})); // 40 % to white
    // The fourth square is #ff00fe, one step away from a placeholder, so it must come out the same
    // with and without the paint.
    EXPECT_EQ(bytes_at(after, 4, 3, 0), bytes_at(before, 4, 3, 0)) << "a near miss is not a placeholder";

    // Only whole six-digit colours are placeholders; longer hex runs and other text stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"fill=\"#ff00ff\"", "fill=\"#3366ff\""}, {"#Ff00fF;", "#3366ff;"},   {"#ff00ff80", "#ff00ff80"},
        {"#ff00f", "#ff00f"},                     {"#cc00cc", "#2952cc"},     {"#ff66ff", "#85a3ff"},
        {"id=\"ff00ff\"", "id=\"ff00ff\""},       {"", ""},
    };
    // Matching ignores letter case and needs the leading # as well as an end after six digits:
    // #ff00ff80 stays whole instead of having its first six digits replaced.
    for (const auto& [in, out] : cases) EXPECT_EQ(plat::apply_paint(in, paint), out) << in;
}

TEST_F(SvgRasterTest, BrokenInputFailsWithOneLineThatNamesIt) {
    // A well-formed drawing with neither a width and height nor a viewBox is refused even though
    // the caller asks for a definite output size.
    const std::string no_size = R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1"/></svg>)";
    const std::pair<std::string, int> cases[] = {
        {"", 8}, {"this is not svg", 8}, {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"", 8},
        {no_size, 8}, {kTwoBands, 0}, {kTwoBands, -3}, {kTwoBands, plat::kMaxRasterSide + 1},
    };
    // The failures fall into two groups: text that cannot be used, tried at a valid size of 8, and
    // a good drawing asked for at zero, negative or one more than the largest side.
    for (const auto& [text, size] : cases) {
        eng::Log::clear();
        // The buffer starts with three pixels so that finding it empty proves a failure clears it,
        // and a caller cannot go on to use the previous image.
        std::vector<uint32_t> px{1, 2, 3};
        std::string error;
        EXPECT_FALSE(plat::rasterize_svg(text, size, size, px, &error, "bad.svg")) << text;
        EXPECT_TRUE(px.empty());
        EXPECT_EQ(error.rfind("bad.svg: ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The log is emptied for each case, so exactly one line means a failure is reported once,
        // in the same words the caller receives.
        const auto lines = eng::Log::lines();
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].text, error);
    }
    std::vector<uint32_t> px;
    std::string error;
    // The path is reported before the size matters: the 0 x 0 request is not what the message
    // complains about.
    EXPECT_FALSE(plat::rasterize_svg_file("/nonexistent/car.svg", 0, 0, px, &error));
    EXPECT_EQ(error, "/nonexistent/car.svg: cannot open");
}

// Every art file renders at the size it states, shows something, and stays small.
TEST_F(SvgRasterTest, EveryArtFileRendersAtItsOwnSize) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kArt)) {
        if (entry.path().extension() != ".svg") continue;
        ++files;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        EXPECT_LE(fs::file_size(entry.path()), 8u * 1024u) << "art files are kept small";
        std::string text, error;
        ASSERT_TRUE(plat::read_svg_file(path, text, &error)) << error;
        int w = 0, h = 0;
        ASSERT_TRUE(plat::svg_intrinsic_size(text, w, h, &error, path)) << error;
        std::vector<uint32_t> px;
        ASSERT_TRUE(plat::rasterize_svg(text, w, h, px, &error, path)) << error;
        size_t visible = 0;
        // The fourth byte in memory is alpha, so this counts pixels that are at least slightly
        // opaque. More than a quarter of the image must be.
        for (uint32_t p : px) visible += (reinterpret_cast<const uint8_t*>(&p)[3] > 0);
        EXPECT_GT(visible, px.size() / 4) << "mostly blank";
    }
    // A missing or moved set of drawings would let the loop pass with nothing checked, so a
    // minimum number of files is required.
    EXPECT_GE(files, 50);
    // Rendering good art must leave the log empty, so a warning from any of the files fails here.
    EXPECT_TRUE(eng::Log::lines().empty());
}

// Each vehicle template has an intact and a wrecked drawing at its body's aspect, and both take its paint.
TEST_F(SvgRasterTest, EveryVehicleHasPaintableArtInItsBodyProportions) {
    std::ifstream in(fs::path(SWERVE_DATA_DIR) / "scenes" / "vehicles.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    int vehicles = 0;
    // Keys run Vehicle00, Vehicle01 and so on, and the first missing one ends the loop. A gap in
    // the numbering would therefore skip the rest, which the final count of 16 catches.
    for (int i = 0;; ++i) {
        const std::string key = (i < 10 ? "Vehicle0" : "Vehicle") + std::to_string(i);
        if (!doc.at("templates").contains(key)) break;
        ++vehicles;
        const auto& t = doc["templates"][key];
        std::string name = t.at("name").get<std::string>();
        // The cast to unsigned char matters because tolower is undefined for negative values other
        // than EOF.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // If a template has no child called Body both sizes stay zero, the aspect below becomes
        // NaN and the comparison fails.
        float body_w = 0, body_h = 0;
        for (const auto& child : t.at("children"))
            if (child.at("name") == "Body") {
                body_w = child.at("scale")[0].get<float>();
                body_h = child.at("scale")[1].get<float>();
            }
        // The file name joins the key's digits to the lower-case name: key Vehicle03 with the name
        // Van gives 03_van.svg and 03_van_wreck.svg.
        const std::string stem = key.substr(7) + "_" + name;
        for (const std::string suffix : {"", "_wreck"}) {
            const std::string path = (kArt / "vehicles" / (stem + suffix + ".svg")).string();
            SCOPED_TRACE(path);
            std::string text, error;
            ASSERT_TRUE(plat::read_svg_file(path, text, &error)) << error;
            int w = 0, h = 0;
            ASSERT_TRUE(plat::svg_intrinsic_size(text, w, h, &error, path)) << error;
            EXPECT_NEAR(static_cast<float>(w) / h, body_w / body_h, 0.02f);
            // The aspect alone would accept art of any resolution, so the height is fixed too: a
            // body 2 units high needs a drawing 160 pixels high, give or take one.
            EXPECT_NEAR(h, body_h * 80.0f, 1.0f) << "80 px per world unit";
            // The same drawing is painted in two clearly different colours. Pixels that differ
            // must come from placeholders, and more than an eighth of the image has to change.
            std::vector<uint32_t> red, blue;
            ASSERT_TRUE(plat::rasterize_svg(plat::apply_paint(text, {0.85f, 0.12f, 0.1f, 1}), w, h, red, &error, path));
            ASSERT_TRUE(plat::rasterize_svg(plat::apply_paint(text, {0.13f, 0.35f, 0.85f, 1}), w, h, blue, &error, path));
            size_t changed = 0;
            for (size_t k = 0; k < red.size(); ++k) changed += red[k] != blue[k];
            EXPECT_GT(changed, red.size() / 8) << "the paint shows";
        }
    }
    EXPECT_EQ(vehicles, 16);
}

} // namespace
