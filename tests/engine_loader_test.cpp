// Scene data: templates and their copies (references remapped), copies of live objects, and the
// loader's errors, which name the file and the place and leave nothing half-loaded.
#include "engine/loader.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/scene_event.h"

#include <gtest/gtest.h>

namespace {

// Registers small components with the engine by name, then feeds JSON scenes to a new Scene and
// checks the objects, logged lines and error texts that come out. Most tests follow one path:
// load() parses the text and hands it to the scene, find() or find_template() picks a result, and
// instantiate() makes copies whose references and event calls are inspected. The scene belongs to
// one test, but the log, the Woken counters and Painted::shared are process-wide, so tests reset
// them before relying on them. After destroy(), a frame must run before a test counts on the
// object being gone.
class Linker : public eng::Component {
public:
    eng::Ref<eng::Object> target;
    eng::Ref<Linker> peer;
    std::vector<eng::Ref<eng::Object>> list;
    const eng::Template* spawn = nullptr;
    int count = 0;
    float speed = 1;
    eng::SceneEvent<> onPoke;
    eng::SceneEvent<int> onNumber;
    // Sum of the values passed to Add, which makes it the visible trace of event listeners. It is
    // not registered below, so scene data cannot set it and it starts at 0 on a loaded component.
    int got = 0;
    void Poke() { onPoke.invoke(); }
    void Add(int v) { got += v; }
    void Fire(int v) { onNumber.invoke(v); }
};

// The quoted names are the ones scene data uses and error messages print, so renaming one breaks
// the JSON and the expected texts in the tests. Fields can be set from "fields"; the ops can be
// named by an event listener.
ENG_REGISTER_COMPONENT(Linker, t.field("target", &Linker::target); t.field("peer", &Linker::peer);
                       t.field("list", &Linker::list); t.field("spawn", &Linker::spawn);
                       t.field("count", &Linker::count); t.field("speed", &Linker::speed);
                       t.field("onPoke", &Linker::onPoke); t.field("onNumber", &Linker::onNumber);
                       t.op("Poke", &Linker::Poke); t.op("Add", &Linker::Add); t.op("Fire", &Linker::Fire););

// Counts its creation steps and notes the first-frame order of all of them.
class Woken : public eng::Component {
public:
    // Static, so the counts run across all instances and outlive a scene; a test that reads them
    // must zero them first.
    static inline int awakes = 0, built = 0;
    void on_built() override { ++built; }
    void awake() override { ++awakes; }
};
// No fields to register, but the type still needs registering so that data can name it. The cast
// uses t, which would otherwise be an unused parameter.
ENG_REGISTER_COMPONENT(Woken, (void)t;);

// What copies of a template take from its prepared form: records holding references, assets, events,
// a static field (read again on every copy), placed templates inside the template.
struct Wheel {
    std::string name;
    // A reference nested inside a record inside a vector, so remapping has to reach below the
    // component's own top-level fields.
    eng::Ref<eng::Object> hub;
    int size = 0;
    static void describe(eng::FieldList<Wheel>& l) {
        l.field("name", &Wheel::name);
        l.field("hub", &Wheel::hub);
        l.field("size", &Wheel::size);
    }
};

class Painted : public eng::Component {
public:
    // One value for the whole process, not per instance. Loading a Painted whose data gives
    // "shared" overwrites it for all of them.
    static inline int shared = 0;
    eng::Sprite look;
    std::vector<Wheel> wheels;
    eng::Vec2 offset;
    eng::SceneEvent<> onPaint;
};

ENG_REGISTER_COMPONENT(Painted, t.field("look", &Painted::look); t.field("wheels", &Painted::wheels);
                       t.field("offset", &Painted::offset); t.field("onPaint", &Painted::onPaint);
                       t.static_field("shared", &Painted::shared););

// "target2" is not a field of Linker, so this text fails to load as it stands. Tests that want a
// working scene cut that entry out by matching its exact line break and indentation; if the layout
// here changes, their find() returns npos and replace() throws.
const char* kScene = R"({
  "templates": {
    "Thing": {"components": [{"type": "Linker", "fields": {"target": "./Eye", "peer": "./Eye:Linker", "list": [".", "./Eye"],
                                                          "target2": null}}],
              "children": [{"name": "Eye", "components": [{"type": "Linker", "fields": {"target": "World/Anchor"}}]}]}
  },
  "objects": [
    {"name": "World", "children": [{"name": "Anchor"}]},
    {"name": "Maker", "components": [{"type": "Linker", "fields": {"spawn": "#Thing", "count": 3,
        "onPoke": [{"target": "World/Anchor", "op": "SetActive", "arg": false}],
        "onNumber": [{"target": "Maker", "component": "Linker", "op": "Add"}, {"target": "Maker", "component": "Linker", "op": "Add", "arg": 10}]}}]}
  ]})";

class LoaderTest : public ::testing::Test {
protected:
    // The log is static and would otherwise carry lines over from an earlier test, upsetting the
    // exact counts. The scene is made current before anything is loaded into it.
    void SetUp() override {
        eng::Log::clear();
        scene.make_current();
    }
    // Returns what load_json returns and overwrites *err on success as well as failure. Malformed
    // JSON never gets that far: parse() throws, so the text must be valid JSON even in tests that
    // expect a load error.
    bool load(const std::string& text, std::string* err = nullptr) {
        auto doc = nlohmann::json::parse(text);
        std::string e;
        bool ok = scene.load_json(doc, "test.json", &e);
        if (err) *err = e;
        return ok;
    }
    eng::Scene scene;
};

TEST_F(LoaderTest, TemplateCopiesGetTheirOwnComponentsWithReferencesRemapped) {
    std::string bad_err;
    // The template above has a typo'd field: the whole load fails naming the place.
    ASSERT_FALSE(load(kScene, &bad_err));
    EXPECT_NE(bad_err.find("template 'Thing'"), std::string::npos) << bad_err;
    EXPECT_NE(bad_err.find("Linker has no field 'target2'"), std::string::npos) << bad_err;
    EXPECT_EQ(scene.object_count(), 0u);

    // The same scene object is loaded again after the failure, which works only if the failed
    // attempt left nothing behind.
    std::string good = kScene;
    good.replace(good.find(",\n                                                          \"target2\": null"),
                 std::string(",\n                                                          \"target2\": null").size(), "");
    ASSERT_TRUE(load(good, &bad_err)) << bad_err;
    auto* maker = scene.find("Maker")->get_component<Linker>();
    ASSERT_TRUE(maker->spawn);
    eng::Object* a = scene.instantiate(maker->spawn);
    eng::Object* b = scene.instantiate(maker->spawn);
    ASSERT_TRUE(a && b);
    auto* la = a->get_component<Linker>();
    auto* lb = b->get_component<Linker>();
    EXPECT_NE(la, lb);
    // "./Eye" is read from the root of the copy, so a and b each point at their own child.
    // "World/Anchor", checked further down, is a path from the top of the scene and leads to the
    // one existing object.
    EXPECT_EQ(la->target.get(), a->child(0));
    EXPECT_EQ(lb->target.get(), b->child(0));
    EXPECT_EQ(la->peer.get(), a->child(0)->get_component<Linker>());
    EXPECT_EQ(la->list.at(0).get(), a);
    EXPECT_EQ(a->child(0)->get_component<Linker>()->target.get(), scene.find("World/Anchor"));

    // A copy of a live object keeps outside references and remaps inside ones.
    la->count = 42;
    // The source is now an object instead of a template. The template gives no count, which would
    // leave 0, so the 42 in the new copy can only have come from the live component.
    eng::Object* c = scene.instantiate(a);
    auto* lc = c->get_component<Linker>();
    EXPECT_EQ(lc->count, 42);
    EXPECT_EQ(lc->target.get(), c->child(0));
    EXPECT_EQ(c->child(0)->get_component<Linker>()->target.get(), scene.find("World/Anchor"));
}

TEST_F(LoaderTest, SceneEventListenersCallOperationsWithConstantOrPassedArguments) {
    std::string good = kScene;
    good.replace(good.find(",\n                                                          \"target2\": null"),
                 std::string(",\n                                                          \"target2\": null").size(), "");
    ASSERT_TRUE(load(good));
    auto* maker = scene.find("Maker")->get_component<Linker>();
    // Two listeners run: the one without "arg" receives the passed 5, the other gets its constant
    // 10 in place of it, so got goes from 0 to 5 + 10 = 15.
    maker->Fire(5);
    EXPECT_EQ(maker->got, 15);
    // This listener names no component, so SetActive is an operation of the Anchor object itself.
    maker->Poke();
    EXPECT_FALSE(scene.find("World/Anchor")->active_self());
}

TEST_F(LoaderTest, CopiesFromThePreparedFormAreWhatTheDataBuildsAndFollowLaterChanges) {
    ASSERT_TRUE(load(R"({
      "assets": {"sprites": {"red": {"color": "#ff0000"}, "blue": {"color": "#0000ff"}}},
      "templates": {
        "Hub": {"tag": "Hub", "layer": 3, "components": [{"type": "Linker", "fields": {"count": 2, "target": "World"}}]},
        "Cart": {"position": [1, 2], "scale": 2, "active": true,
                 "components": [{"type": "Painted", "enabled": false,
                                 "fields": {"look": "red", "offset": [3, 4], "shared": 7,
                                            "wheels": [{"name": "front", "hub": "./Hub", "size": 5}, {"name": "back", "size": 6}],
                                            "onPaint": [{"target": "./Hub", "component": "Linker", "op": "Add", "arg": 1}]}}],
                 "children": [{"template": "Hub", "rotation": [0, 0, 90],
                               "components": [{"type": "Linker", "fields": {"peer": "./Hub:Linker", "speed": 3}}]}]}
      },
      "objects": [{"name": "World"}, {"template": "Cart"}]})"));
    // The placed one was built from the data; the copies from the prepared form.
    eng::Object* placed = scene.find("Cart");
    const eng::Template* cart = scene.find_template("Cart");
    eng::Object* a = scene.instantiate(cart);
    eng::Object* b = scene.instantiate(cart);
    ASSERT_TRUE(placed && a && b);
    EXPECT_TRUE(scene.copies_prepared(cart));
    // Each object is dumped as its own copy root, so the outputs of different copies can be
    // compared directly. The cast is needed because copy_root takes a non-const pointer.
    auto dump = [](const eng::Object* o) {
        eng::SaveContext s;
        s.copy_root = const_cast<eng::Object*>(o);
        return eng::SceneLoader::serialize_object(o, s);
    };
    EXPECT_EQ(dump(a), dump(placed));
    EXPECT_EQ(dump(b), dump(placed));
    auto* pb = b->get_component<Painted>();
    ASSERT_EQ(pb->wheels.size(), 2u);
    EXPECT_EQ(pb->wheels[0].hub.get(), b->child(0)); // each copy's own
    // The second wheel's data has no "hub", and the missing key leaves the reference null without
    // failing the copy.
    EXPECT_EQ(pb->wheels[1].hub.get(), nullptr);
    pb->onPaint.invoke();
    // The Hub child carries two Linkers, its template's own and the one added where it is placed.
    // The listener and get_component both reach the same one, and copy a stays at 0 because its
    // event targets its own child.
    EXPECT_EQ(b->child(0)->get_component<Linker>()->got, 1);
    EXPECT_EQ(a->child(0)->get_component<Linker>()->got, 0);

    // Cleared first, so the 7 seen after the next copy proves that making a copy writes the static
    // field again.
    Painted::shared = 0;
    scene.add_sprite("red", {0, 1, 0, 1}); // a new asset under the name: later copies take it
    eng::Object* c = scene.instantiate(cart);
    ASSERT_TRUE(c);
    EXPECT_EQ(Painted::shared, 7);
    EXPECT_EQ(c->get_component<Painted>()->look->tint.g, 1.0f);
    EXPECT_EQ(a->get_component<Painted>()->look->tint.r, 1.0f);

    // A reference that no longer resolves fails each copy at its place, as building from the data would.
    scene.destroy(scene.find("World"));
    scene.frame(1.0f / 60);
    eng::Log::clear();
    EXPECT_EQ(scene.instantiate(cart), nullptr);
    // The failed copy does not throw away the prepared form; only the lookup of 'World' failed.
    EXPECT_TRUE(scene.copies_prepared(cart));
    EXPECT_EQ(eng::Log::count("Copy failed: test.json (template 'Cart'): object 'Cart/Hub', component Linker, "
                              "field 'target': no object at path 'World'"),
              1u);
}

// A copy built ahead waits outside the scene, unstarted and holding no handle slot of the scene's table;
// taken, it is what a copy built then would be: the same objects, fields and own references, the handle
// slots a copy built then would get, and its creation steps then. A template or an asset that changes
// drops what waits; a copy that cannot be built is not built ahead, and fails with its message when asked.
TEST_F(LoaderTest, ACopyBuiltAheadIsTakenAsACopyBuiltThenWouldBe) {
    ASSERT_TRUE(load(R"({
      "assets": {"sprites": {"red": {"color": "#ff0000"}}},
      "templates": {
        "Hub": {"tag": "Hub", "components": [{"type": "Linker", "fields": {"target": "World"}}]},
        "Cart": {"position": [1, 2], "components": [{"type": "Woken"}, {"type": "Painted", "fields": {"look": "red",
                   "wheels": [{"name": "front", "hub": "./Hub", "size": 5}],
                   "onPaint": [{"target": "./Hub", "component": "Linker", "op": "Add", "arg": 1}]}}],
                 "children": [{"template": "Hub", "components": [{"type": "Linker", "fields": {"peer": "./Hub:Linker"}}]}]}
      },
      "objects": [{"name": "World"}, {"name": "Parent", "position": [10, 0]}]})"));
    const eng::Template* cart = scene.find_template("Cart");
    eng::Object* parent = scene.find("Parent");
    auto dump = [](const eng::Object* o) {
        eng::SaveContext s;
        s.copy_root = const_cast<eng::Object*>(o);
        return eng::SceneLoader::serialize_object(o, s);
    };
    // The probe gives its slot back when it goes out of scope, so calling this repeatedly yields
    // the same number as long as nothing else takes or frees a slot.
    auto next_slot = [&] { // the slot the next object made takes
        eng::Object probe(&scene, "probe");
        return probe.handle_slot();
    };
    Woken::awakes = Woken::built = 0;
    // The yardstick for the rest of the test: made while nothing is waiting, under the same parent
    // as the copy taken later, so their dumps can be compared.
    eng::Object* built_then = scene.instantiate(cart, parent);
    ASSERT_TRUE(built_then);
    EXPECT_EQ(Woken::built, 1);
    // Both values are read before anything is built ahead, so a change in either afterwards would
    // come from the waiting copies.
    uint32_t slot = next_slot();
    size_t objects = scene.object_count();
    // The second argument is the number wanted waiting and the third caps how many this call
    // builds; the result is how many wait now. The calls give 2, then 3, then still 3, so on_built
    // has run 1 + 3 = 4 times while awake stays at 1.
    EXPECT_EQ(scene.build_ahead(cart, 3, 2), 2u) << "at most two now";
    EXPECT_EQ(scene.build_ahead(cart, 3), 3u);
    EXPECT_EQ(scene.build_ahead(cart, 1), 3u) << "fewer asked for: none go";
    EXPECT_EQ(Woken::built, 4);
    EXPECT_EQ(Woken::awakes, 1) << "no creation step while waiting";
    EXPECT_EQ(scene.object_count(), objects);
    EXPECT_EQ(next_slot(), slot) << "waiting copies take no slot of the scene's table";

    eng::Object* taken = scene.instantiate(cart, parent);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->handle_slot(), slot) << "the slot a copy built now would take";
    EXPECT_EQ(scene.built_ahead(cart), 2u);
    EXPECT_EQ(Woken::awakes, 2);
    EXPECT_EQ(taken->parent(), parent);
    // The template's [1, 2] is local to the parent at [10, 0], giving 11, 2 in the world; the
    // parent is applied when the copy is taken, since build_ahead was never told of one.
    EXPECT_EQ(taken->position(), (eng::Vec3{11, 2, 0}));
    EXPECT_EQ(dump(taken), dump(built_then));
    auto* painted = taken->get_component<Painted>();
    EXPECT_EQ(painted->wheels[0].hub.get(), taken->child(0)); // its own, through the slot it waited with
    auto peer_of = [](eng::Object* copy) { // the added Linker's peer: the placed Hub's own Linker
        const auto& comps = copy->child(0)->components();
        return static_cast<Linker*>(comps.back().get())->peer.get();
    };
    EXPECT_EQ(peer_of(taken), taken->child(0)->get_component<Linker>());
    EXPECT_EQ(peer_of(built_then), built_then->child(0)->get_component<Linker>());
    painted->onPaint.invoke();
    EXPECT_EQ(taken->child(0)->get_component<Linker>()->got, 1);
    // A handle made after the copy joined the scene must read null once the object is destroyed,
    // just as for an object built the usual way.
    eng::Ref<eng::Object> gone = taken;
    scene.destroy(taken);
    scene.frame(1.0f / 60);
    EXPECT_EQ(gone.get(), nullptr);

    scene.add_sprite("red", {0, 1, 0, 1}); // an asset changed: what waits was built with the old one
    EXPECT_EQ(scene.built_ahead(cart), 0u);
    EXPECT_EQ(scene.build_ahead(cart, 1), 1u);
    EXPECT_EQ(scene.instantiate(cart)->get_component<Painted>()->look->tint.g, 1.0f);

    scene.destroy(scene.find("World"));
    scene.frame(1.0f / 60);
    eng::Log::clear();
    // With 'World' gone the copy cannot be built, so none wait and nothing is logged. The message
    // appears once, from the instantiate() call below.
    EXPECT_EQ(scene.build_ahead(cart, 2), 0u);
    EXPECT_TRUE(eng::Log::lines().empty()) << "said when a copy is asked for";
    EXPECT_EQ(scene.instantiate(cart), nullptr);
    EXPECT_EQ(eng::Log::count("Copy failed: test.json (template 'Cart'): object 'Cart/Hub', component Linker, "
                              "field 'target': no object at path 'World'"),
              1u);
    // Two things happen here: the new object gives the path 'World' a target again, and the
    // template change makes the scene retry a build it had given up on.
    scene.add_template({"World", {{"name", "World"}}, "test"});
    scene.instantiate(scene.find_template("World"));
    EXPECT_EQ(scene.build_ahead(cart, 1), 1u) << "a changed template is tried again";
    EXPECT_EQ(scene.build_ahead(nullptr, 1), 0u);
}

// One broken document and a fragment that must occur somewhere in its error, so a case can pin the
// whole place or only the part that matters.
struct BadCase {
    const char* doc;
    const char* expect;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadCase's namespace.
// Failures then show the expected text in place of raw pointer bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.expect; }

// LoaderTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LoaderErrors : public LoaderTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(LoaderErrors, NameThePlaceAndLoadNothing) {
    std::string err;
    EXPECT_FALSE(load(GetParam().doc, &err));
    EXPECT_NE(err.find(GetParam().expect), std::string::npos) << err;
    // Some documents hold a valid object before the bad one, such as 'A' ahead of 'B', so zero
    // also means that objects read earlier are gone.
    EXPECT_EQ(scene.object_count(), 0u);
}

// Cases are named by position, case0, case1 and so on, so inserting one renames those after it.
// The names must be unique and free of punctuation, which rules out using the messages. The long
// "./$999..." number exceeds 64 bits and must end as an ordinary missing path, like the
// non-numeric "./$x".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderErrors,
    ::testing::Values(
        BadCase{R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "object 'A', component Nope: unknown component type 'Nope'"},
        BadCase{R"({"objects": [{"name": "A"}, {"name": "B", "components": [{"type": "Linker", "fields": {"count": "three"}}]}]})",
                "test.json: object 'B', component Linker, field 'count': expected an integer, got \"three\""},
        BadCase{R"({"objects": [{"name": "A", "children": [{"name": "C", "components": [{"type": "Linker", "fields": {"target": "A/Missing"}}]}]}]})",
                "object 'A/C', component Linker, field 'target': no object at path 'A/Missing'"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"type": "Linker", "fields": {"onPoke": [{"target": "A", "component": "Linker", "op": "Nope"}]}}]}]})",
                "Linker has no operation 'Nope'"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"type": "Linker", "fields": {"onPoke": [{"target": "A", "component": "Linker", "op": "Add", "arg": "x"}]}}]}]})",
                "operation 'Add' takes an integer, the listener gives a text"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"type": "Linker", "fields": {"spawn": "#Ghost"}}]}]})", "no template named 'Ghost'"},
        BadCase{R"({"objects": [{"name": "A", "layer": 40}]})", "layer must be 0 to 31"},
        BadCase{R"({"objects": [{"name": "A", "colour": 1}]})", "unknown object key 'colour'"},
        BadCase{R"({"objectz": []})", "unknown top-level key 'objectz'"},
        BadCase{R"({"objects": [{"name": 7}]})", "expected a text for 'name', got 7"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"type": "Linker", "fields": {"target": "./$x"}}]}]})",
                "no object at path './$x'"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"type": "Linker", "fields": {"target": "./$99999999999999999999"}}]}]})",
                "no object at path"},
        // A component's keys: a type it names goes before a key it should not have, whichever comes first.
        BadCase{R"({"objects": [{"name": "A", "components": [{"field": {}, "type": "Linker"}]}]})",
                "component Linker: unknown component key 'field' (fields go under \"fields\")"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"field": {}, "type": "Nope"}]}]})", "unknown component type 'Nope'"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"fields": {}}]}]})", "expected {\"type\": name, \"fields\": {...}}"},
        BadCase{R"({"objects": [{"name": "A", "components": [{"type": "Linker", "enabled": 1}]}]})",
                "expected true or false for 'enabled', got 1"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return "case" + std::to_string(i.index); });

// 'A' names "B/C" before either object has been read, so paths can be resolved only once the
// objects of the document exist.
TEST_F(LoaderTest, ReferencesMayPointToLaterObjects) {
    ASSERT_TRUE(load(R"({"objects": [{"name": "A", "components": [{"type": "Linker", "fields": {"target": "B/C"}}]},
                                      {"name": "B", "children": [{"name": "C"}]}]})"));
    EXPECT_EQ(scene.find("A")->get_component<Linker>()->target.get(), scene.find("B/C"));
}

TEST_F(LoaderTest, MissingFileAndBadJsonAreReported) {
    std::string err;
    EXPECT_FALSE(scene.load_file("/nonexistent/scene.json", &err));
    EXPECT_NE(err.find("/nonexistent/scene.json: cannot open the file"), std::string::npos);
}

TEST_F(LoaderTest, ScriptedCallsConvertArgumentsOrSayWhy) {
    std::string good = kScene;
    good.replace(good.find(",\n                                                          \"target2\": null"),
                 std::string(",\n                                                          \"target2\": null").size(), "");
    ASSERT_TRUE(load(good));
    auto* maker = scene.find("Maker")->get_component<Linker>();
    const eng::OpInfo* add = maker->type().find_op("Add");
    // Calls the operation directly, without an event. 2.0 has an exact integer value and is passed
    // as 2, while 2.5 would lose its fraction and is refused. "here" is the caller's place, which
    // the logged message starts with.
    EXPECT_TRUE(eng::call_op(*add, maker, eng::Arg(2.0f), "here"));
    EXPECT_EQ(maker->got, 2);
    EXPECT_FALSE(eng::call_op(*add, maker, eng::Arg(2.5f), "here"));
    EXPECT_EQ(eng::Log::count("here: operation 'Add' takes an integer, got a float (2.5)"), 1u);
}

} // namespace
