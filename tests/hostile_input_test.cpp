// Files and values made to hurt: each ends in a clear message naming the file or the field, or in a
// bounded amount of work, and never in an abort, a hang or the memory running out.
#include "driving/CoinStack.h"
#include "engine/json_file.h"
#include "engine/log.h"
#include "engine/rigidbody2d.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "scene_utils/Util_ObjPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every test starts from a new temporary folder, an empty scene and an empty log, because
// GoogleTest builds a new fixture object for each one. The log and the stop request are reached
// through static calls and so outlive a test, which is why SetUp clears the first and TearDown the
// second.
class HostileInput : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "hostile-XXXXXX").string();
        // mkdtemp replaces the six X's inside the buffer it is given and creates the folder, so it
        // needs writable memory and dir_ can only be taken from tmpl after the call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        eng::Log::set_console(false);
        eng::Log::clear();
        scene_.make_current();
    }
    void TearDown() override {
        eng::Scene::clear_stop();
        // With an error code remove_all reports a failed clean-up instead of throwing, so
        // leftovers in the temporary folder cannot fail a test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Writes text under the test's folder and returns the full path. The unnamed stream closes at
    // the end of its statement, so the bytes are on file before a loader opens it. A name used
    // again replaces the earlier contents, which the case loops rely on.
    std::string file(const std::string& name, const std::string& text) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Counts log lines, not occurrences: the comparison adds 0 or 1 for a line, even one that
    // holds part twice.
    static size_t count_containing(const std::string& part) {
        size_t n = 0;
        for (auto& l : eng::Log::lines()) n += l.text.find(part) != std::string::npos;
        return n;
    }

    fs::path dir_;
    eng::Scene scene_;
};

TEST_F(HostileInput, JsonThatBreaksALimitIsRefusedWithTheFileNamed) {
    // The brackets balance, so the text is well formed and depth is the one thing to refuse.
    const std::string deep_array = std::string(60000, '[') + std::string(60000, ']');
    std::string nested_objects;
    for (int i = 0; i < 5000; ++i) nested_objects += "{\"a\":";
    nested_objects += "0" + std::string(5000, '}');
    std::string many = "[";
    // This makes 1,048,577 zeros, and the array itself counts as a value, so the total is
    // 1,048,578 against a limit of 1,048,576. The last comma is then overwritten with the closing
    // bracket to keep the syntax valid.
    for (int i = 0; i < (1 << 20) + 1; ++i) many += "0,";
    many.back() = ']';
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } cases[] = {
        {"a number no double holds", R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})", "number overflow"},
        {"a negative one", R"({"settings": {"x": -1e999}})", "number overflow"},
        {"nesting 60,000 deep", deep_array, "nested deeper than 100 levels"},
        {"nesting in objects", nested_objects, "nested deeper"},
        {"more values than a file may hold", many, "more than 1048576 values"},
        {"larger than a file may be", std::string(9u << 20, ' ') + "{}", "larger than"},
        {"not JSON", "{\"objects\": [", "not valid JSON"},
    };
    // The same file goes through the scene loader and the settings loader, and both must put its
    // path at the front of the error. The scene is shared between cases, so a refused load has to
    // leave it without roots.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = file("case.json", c.text);
        std::string error;
        eng::Log::clear();
        EXPECT_FALSE(scene_.load_file(path, &error));
        EXPECT_TRUE(error.starts_with(path + ": ")) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(scene_.roots().empty());
        EXPECT_FALSE(eng::Settings::load(path, "", &error));
        EXPECT_TRUE(error.starts_with(path + ": ")) << error;
    }
}

// Each limit at itself and one past it: 100 levels of arrays or objects are read, 101 are not; a file of
// 1,048,576 values (an array counts as one) is read, one more value is not.
TEST_F(HostileInput, JsonAtItsLimitsIsReadAndOnePastThemIsRefused) {
    auto arrays = [](int depth) { return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']'); };
    auto objects = [](int depth) {
        std::string t;
        for (int i = 0; i < depth; ++i) t += "{\"a\":";
        return t + "0" + std::string(static_cast<size_t>(depth), '}');
    };
    // For n = 3 this gives [0,0], the array and two zeros. For n = 1 the loop adds nothing, and
    // the size check keeps pop_back from removing the opening bracket.
    auto values = [](size_t n) { // an array of n - 1 zeros: n values
        std::string t = "[";
        for (size_t i = 1; i < n; ++i) t += "0,";
        if (t.size() > 1) t.pop_back();
        return t + "]";
    };
    // The texts are built from the default limits, but the case names and expected messages spell
    // out 100 and 1048576, so a changed default has to be carried over to them.
    const eng::JsonLimits limits;
    const struct {
        const char* name;
        std::string text;
        const char* says; // null: read
    } cases[] = {
        {"arrays 100 deep", arrays(limits.max_depth), nullptr},
        {"arrays 101 deep", arrays(limits.max_depth + 1), "nested deeper than 100 levels"},
        {"objects 100 deep", objects(limits.max_depth), nullptr},
        {"objects 101 deep", objects(limits.max_depth + 1), "nested deeper than 100 levels"},
        {"1,048,576 values", values(limits.max_values), nullptr},
        {"1,048,577 values", values(limits.max_values + 1), "more than 1048576 values"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json out;
        std::string error;
        // The text is parsed straight from memory, and "case.json" is just the label the error
        // must start with. The whole message is compared below, so any change in its wording shows
        // up here.
        bool ok = eng::parse_json_text(c.text, "case.json", out, &error);
        EXPECT_EQ(ok, c.says == nullptr) << error;
        if (c.says) {
            EXPECT_EQ(error, std::string("case.json: not valid JSON: ") + c.says);
        }
    }
}

TEST_F(HostileInput, AFolderGivenAsAFileIsRefused) {
    fs::create_directories(dir_ / "scene.json");
    std::string error;
    EXPECT_FALSE(scene_.load_file((dir_ / "scene.json").string(), &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;

    // The settings, and the per-deployment file beside them.
    EXPECT_FALSE(eng::Settings::load((dir_ / "scene.json").string(), "", &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    // The base file is valid this time, so the refusal can only come from the folder standing
    // where the override file should be.
    std::string base = file("settings.json", "{}");
    fs::create_directories(dir_ / "settings.local.json");
    EXPECT_FALSE(eng::Settings::load(base, (dir_ / "settings.local.json").string(), &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

// An override is merged onto the base and may change a value but not its kind. Replacing fill_rate
// 1 with 0.5 loads, since both are numbers, while "all" is refused with the dotted path of the
// field.
TEST_F(HostileInput, SettingsSectionsKeepTheirKinds) {
    const struct {
        const char* name;
        const char* base;
        const char* local;
        const char* says; // empty: loads
    } cases[] = {
        {"a section as a text", R"({"sdk": "fast"})", nullptr, "'sdk' must be an object, not a text"},
        {"the scene list as an object", R"({"scenes": {}})", nullptr, "'scenes' must be a list"},
        {"an override replacing a section", R"({"sdk": {"ads": {}}})", R"({"sdk": {"ads": 3}})",
         "'sdk.ads' must be an object, not a number"},
        {"an override changing a number to a text", R"({"sdk": {"ads": {"fill_rate": 1}}})",
         R"({"sdk": {"ads": {"fill_rate": "all"}}})", "'sdk.ads.fill_rate' must be a number"},
        {"an override of the same kinds", R"({"sdk": {"ads": {"fill_rate": 1}}})", R"({"sdk": {"ads": {"fill_rate": 0.5}}})",
         ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = file("s.json", c.base);
        // Cases without an override pass the path of a file that is not created. They must still
        // fail with the complaint about the base file, not one about the absent override.
        std::string local = c.local ? file("s.local.json", c.local) : (dir_ / "none.json").string();
        std::string error;
        bool ok = eng::Settings::load(base, local, &error);
        EXPECT_EQ(ok, std::string(c.says).empty()) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
}

TEST_F(HostileInput, TemplatesThatFanOutStopAtTheObjectLimit) {
    // Eight copies of eight copies, eight deep: 16 million objects if nothing stopped it.
    json templates = json::object();
    // T0 to T6 each list eight copies of the next level and T7 has an empty list, so the expansion
    // is finite and contains no cycle. Written out in full it makes 1 + 8 + 64 and so on up to
    // 8^7, which is 2,396,745 objects, far past the 50,000 allowed.
    for (int level = 0; level < 8; ++level) {
        json children = json::array();
        for (int k = 0; k < 8 && level < 7; ++k) children.push_back({{"template", "#T" + std::to_string(level + 1)}});
        templates["T" + std::to_string(level)] = {{"children", children}};
    }
    // The lists are spelled json::array because nlohmann reads a brace list of pairs that start
    // with a string as an object.
    json doc = {{"templates", templates}, {"objects", json::array({{{"template", "#T0"}}})}};
    std::string error;
    EXPECT_FALSE(scene_.load_json(doc, "fan.json", &error));
    EXPECT_NE(error.find("more than 50000 objects in one load"), std::string::npos) << error;
    EXPECT_TRUE(error.starts_with("fan.json")) << error;
    // Stopping at the limit must also discard what was built before it, so no half-expanded tree
    // stays in the scene.
    EXPECT_TRUE(scene_.roots().empty());
}

// 1e39 and -1e300 are valid doubles and get through the JSON parser. They exceed the largest
// float, about 3.4e38, so the refusal has to come from the conversion to the field, where its name
// is known.
TEST_F(HostileInput, NumbersOutsideAFieldsKindNameTheField) {
    const struct {
        const char* name;
        json fields;
        const char* says;
    } cases[] = {
        {"a float beyond the float range", {{"mass", 1e39}}, "field 'mass'"},
        {"a vector beyond it", {{"velocity", {0, -1e300}}}, "field 'velocity'"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Scene s;
        s.make_current();
        json doc = {{"objects", json::array({{{"name", "Body"}, {"components", json::array({{{"type", "Rigidbody2D"}, {"fields", c.fields}}})}}})}};
        std::string error;
        bool ok = s.load_json(doc, "body.json", &error);
        EXPECT_EQ(ok, std::string(c.says).empty()) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
    // Whole numbers: 2^31, 2^64 and 1e30 do not fit a 32-bit field, and none of them is undefined behaviour.
    for (const char* big : {"2147483648", "18446744073709551616", "1e30", "-1e30", "2.5"}) {
        SCOPED_TRACE(big);
        eng::Scene s;
        s.make_current();
        // The number is pasted in as text so that the parser picks its type. 2147483648 arrives as
        // an integer one past the 32-bit maximum, 18446744073709551616 is too large even for 64
        // bits and becomes a double, and 2.5 is refused for its fraction.
        json doc = json::parse(std::string(R"({"objects": [{"name": "A", "layer": )") + big + "}]}");
        std::string error;
        EXPECT_FALSE(s.load_json(doc, "layer.json", &error));
        EXPECT_NE(error.find("layer"), std::string::npos) << error;
    }
}

// Unlike the values in the test before, these fit a float, 3e38 included, so the load succeeds.
// They are corrected later, and a warning names the component and the field.
TEST_F(HostileInput, ValuesBox2DCannotTakeAreBroughtIntoRangeWithAWarning) {
    const struct {
        const char* name;
        json fields;
        json position;
        const char* field;
    } cases[] = {
        {"negative drag", {{"linear_drag", -3}}, {0, 0, 0}, "linear_drag"},
        {"negative spin drag", {{"angular_drag", -1}}, {0, 0, 0}, "angular_drag"},
        {"a huge mass", {{"mass", 3e38}}, {0, 0, 0}, "mass"},
        {"a huge speed", {{"velocity", {1e30, 0}}}, {0, 0, 0}, "velocity"},
        {"far beyond the world", json::object(), {1e30, -1e30, 0}, "position"},
        {"a huge centre of mass", {{"center_of_mass", {0, 1e30}}}, {0, 0, 0}, "center_of_mass"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        eng::Scene s;
        s.make_current();
        // Every case also carries a box 1e30 wide, so a collider warning is expected next to the
        // one for the body's own field.
        json body = {{"name", "Body"},
                     {"position", c.position},
                     {"components", json::array({{{"type", "Rigidbody2D"}, {"fields", c.fields}},
                                                 {{"type", "BoxCollider2D"}, {"fields", {{"size", {1e30, 1}}}}}})}};
        json doc = {{"objects", json::array({body})}};
        std::string error;
        // Cleared for each case, because the collider warning of an earlier case would otherwise
        // satisfy the count below.
        eng::Log::clear();
        ASSERT_TRUE(s.load_json(doc, "body.json", &error)) << error;
        for (int i = 0; i < 10; ++i) s.frame(1.0f / 60.0f); // Box2D steps: no assertion ends the process
        EXPECT_GE(count_containing(std::string("Rigidbody2D ") + c.field), 1u);
        EXPECT_GE(count_containing("BoxCollider2D size"), 1u);
        // A value that slipped through could turn the position into infinity or NaN during the
        // steps without stopping the process, so the result is checked too.
        eng::Vec3 p = s.find("Body")->position();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

// The three pool fields point at one pool that hands out at most 150 objects. The stack ends up
// with those 150 children and meets 50 refusals, so it gave up after about 200 requests instead of
// trying half a billion.
TEST_F(HostileInput, ACoinStackAskingForMillionsLaysOutAColumnAndLogsABoundedAmount) {
    json doc = json::parse(R"({
      "templates": {"Coin": {"name": "Coin"}},
      "objects": [
        {"name": "Pool", "components": [{"type": "Util_ObjPool", "fields": {"objToPool": "#Coin", "initLength": 0, "maxLenght": 150}}]},
        {"name": "Stack", "components": [{"type": "CoinStack", "fields": {
          "coinSilverPool": "Pool:Util_ObjPool", "coinGoldPool": "Pool:Util_ObjPool", "gemPool": "Pool:Util_ObjPool",
          "minCount": 536870917, "maxCount": 536870918}}]}
      ]})");
    std::string error;
    ASSERT_TRUE(scene_.load_json(doc, "stack.json", &error)) << error;
    scene_.frame(1.0f / 60.0f);
    eng::Log::flush();
    EXPECT_EQ(scene_.find("Stack")->child_count(), 150);
    EXPECT_EQ(count_containing("536870917 items asked for"), 1u);
    // 50 pool refusals in a row: all written, no more than the repeat limit would allow.
    EXPECT_EQ(eng::Log::count("Pool Limit reached."), 50u);
}

// Both lengths fit a 32-bit integer and the pool's own maximum lies above its initial length, so
// the scene's copy limit per frame is what ends the filling.
TEST_F(HostileInput, APoolAskedToMakeABillionStopsAtTheFrameLimit) {
    json doc = json::parse(R"({
      "templates": {"Coin": {"name": "Coin"}},
      "objects": [{"name": "Pool", "components": [{"type": "Util_ObjPool", "fields": {"objToPool": "#Coin", "initLength": 1000000000, "maxLenght": 2000000000}}]}]
    })");
    std::string error;
    ASSERT_TRUE(scene_.load_json(doc, "pool.json", &error)) << error;
    scene_.frame(1.0f / 60.0f);
    EXPECT_EQ(static_cast<size_t>(scene_.find("Pool")->child_count()), eng::Scene::kMaxCopiedPerFrame);
    // The refusal is logged once for the frame, however many copies were still wanted. The 20000
    // in the text has to follow kMaxCopiedPerFrame if that changes.
    EXPECT_EQ(count_containing("Copy refused: more than 20000 objects copied in one frame"), 1u);
    // The next frame may copy again.
    scene_.frame(1.0f / 60.0f);
    EXPECT_NE(scene_.instantiate(scene_.find_template("Coin")), nullptr);
}

// The same call with the same template gives null while a stop is requested and an object once it
// is cleared, so the null comes from the request and not from a template that was not found.
TEST_F(HostileInput, AStopRequestEndsTheFrameAndRefusesCopies) {
    json doc = json::parse(R"({"templates": {"Coin": {"name": "Coin"}}, "objects": [{"name": "A"}]})");
    std::string error;
    ASSERT_TRUE(scene_.load_json(doc, "stop.json", &error)) << error;
    eng::Scene::request_stop();
    EXPECT_EQ(scene_.instantiate(scene_.find_template("Coin")), nullptr);
    eng::Scene::clear_stop();
    EXPECT_NE(scene_.instantiate(scene_.find_template("Coin")), nullptr);
}

TEST_F(HostileInput, TheSameLineOverAndOverIsWrittenABoundedNumberOfTimesThenCounted) {
    for (int i = 0; i < 100000; ++i) eng::Log::warning("Pool Limit reached.");
    eng::Log::info("something else");
    auto lines = eng::Log::lines();
    // An ASSERT, because the indexing below would read past the end of a shorter list.
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[100].text, "... repeated 99900 more times: Pool Limit reached.");
    EXPECT_EQ(lines[100].level, eng::LogLevel::Warning);
    EXPECT_EQ(lines[101].text, "something else");
}

// The real binary with scripts whose numbers no frame loop can honour.
TEST(HostileScript, NumbersAScriptCannotMeanStopItWithTheLine) {
    const char* bin = std::getenv("SWERVE_BIN");
    if (!bin) GTEST_SKIP() << "SWERVE_BIN is set by ctest";
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    fs::path dir = fs::temp_directory_path() / ("hostile-script-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const char* lines[] = {"wait nan", "wait 1e30", "wait inf", "wait -1", "frames 2147483647", "within 1 quit",
                           "within 1e30 expect Coin == 500", "within nan expect Coin == 500"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        // The tested line is always the second of the script, after a "frames 1" that is valid, so
        // the log must name s.script:2.
        std::ofstream((dir / "s.script").string()) << "frames 1\n" << line << "\n";
        std::string log = (dir / "log.txt").string();
        std::string cmd = std::string(bin) + " --headless --data-dir " + (dir / "data").string() + " --log-file " + log +
                          " --script " + (dir / "s.script").string() + " >/dev/null 2>&1";
        // std::system returns a wait status, not the exit code, so it has to be unpacked. The
        // shell reports a program killed by a signal as 128 plus the signal number, so a crash
        // does not pass for the expected exit code 1.
        int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << rc; // a script that stops on a line is a failure while running
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        // If no log was written the string is empty and this fails as well. The failure message
        // shows at most the first 2000 characters.
        EXPECT_NE(ss.str().find("s.script:2:"), std::string::npos) << ss.str().substr(0, 2000);
    }
    fs::remove_all(dir);
}

} // namespace
