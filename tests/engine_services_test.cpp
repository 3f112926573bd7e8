// Camera, audio state and renderer material lists as the game uses them from scene data.
#include "engine/audio_blender.h"
#include "engine/audio_listener.h"
#include "engine/audio_source.h"
#include "engine/camera.h"
#include "engine/draw_list.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene.h"

#include "process_state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace eng;

namespace {

// Each test loads a small scene from JSON, steps it with frames() and checks component state. The
// scene is a member, so it is still alive when TearDown resets the process-wide state.
class ServicesTest : public ::testing::Test {
protected:
    ServicesTest() { scene.make_current(); }
    void TearDown() override { reset_process_state(); }
    // A failed ASSERT here returns from load() alone, and the calling test carries on with
    // whatever the scene holds.
    void load(const char* text) {
        std::string error;
        ASSERT_TRUE(scene.load_json(json::parse(text), "services.json", &error)) << error;
    }
    // Each frame is a tenth of a second, so the audio times below are n * 0.1.
    void frames(int n) {
        for (int i = 0; i < n; ++i) scene.frame(0.1f);
    }
    Scene scene;
};

TEST_F(ServicesTest, MainCameraIsTheTaggedOneAndMapsPixelsToTheWorld) {
    load(R"({"objects": [
      {"name": "Minimap", "components": [{"type": "Camera"}]},
      {"name": "Main", "tag": "MainCamera", "position": [0, 10, -10], "components": [
        {"type": "Camera", "fields": {"orthographic_size": 5, "pixel_width": 1080, "pixel_height": 1920}}]}]})");
    // Minimap comes first in the data, so the tag decides here and not the order.
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->object()->name(), "Main");
    EXPECT_FLOAT_EQ(cam->aspect(), 0.5625f);
    Vec3 centre = cam->screen_to_world_point({540, 960});
    EXPECT_FLOAT_EQ(centre.x, 0);
    EXPECT_FLOAT_EQ(centre.y, 10);
    // The orthographic size is half the view's height: the top edge is 10 + 5 = 15, and the right
    // edge is 5 * 0.5625 = 2.8125.
    Vec3 top_right = cam->screen_to_world_point({1080, 1920});
    EXPECT_FLOAT_EQ(top_right.x, 2.8125f);
    EXPECT_FLOAT_EQ(top_right.y, 15);
    // With the tagged camera inactive, the untagged one stands in.
    scene.find("Main")->set_active(false);
    ASSERT_NE(Camera::main(), nullptr);
    EXPECT_EQ(Camera::main()->object()->name(), "Minimap");
}

// A camera set for 9:16 keeps the road's width on a taller screen and shows more height; without a
// reference shape it keeps its height and loses width, as before.
TEST_F(ServicesTest, ACameraWithAReferenceShapeKeepsItsWidthOnATallerScreen) {
    load(R"({"objects": [{"name": "Main", "tag": "MainCamera", "components": [{"type": "Camera"}]}]})");
    Camera* cam = Camera::main();
    ASSERT_NE(cam, nullptr);
    const struct {
        float reference;
        int height;
        float half_height, right_edge;
    } cases[] = {
        {0.5625f, 1920, 5, 2.8125f},       // the reference shape itself
        {0.5625f, 2338, 6.088f, 2.8125f},  // a 9:19.5 phone: more height, the same width
        {0.5625f, 2520, 6.5625f, 2.8125f}, // 9:21
        {0.5625f, 1440, 5, 3.75f},         // wider than the reference: the height holds
        {0, 2338, 5, 2.3096f},             // none: the height holds and the width shrinks
    };
    for (const auto& c : cases) {
        cam->reference_aspect = c.reference;
        cam->set_pixel_size(1080, c.height);
        EXPECT_NEAR(cam->half_height(), c.half_height, 1e-3f) << c.reference << " at " << c.height;
        Vec3 corner = cam->screen_to_world_point({1080, static_cast<float>(c.height)});
        EXPECT_NEAR(corner.x, c.right_edge, 1e-3f) << c.reference << " at " << c.height;
        EXPECT_NEAR(corner.y, c.half_height, 1e-3f);
        Vec2 back = cam->world_to_screen_point({c.right_edge, 0, 0});
        EXPECT_NEAR(back.x, 1080, 0.05f);
    }
}

TEST_F(ServicesTest, AudioSourcePlaysOnTheWallClockAndHoldsUnderTheGlobalPause) {
    load(R"({"objects": [{"name": "Hit", "components": [
      {"type": "AudioSource", "fields": {"clip": "hit1", "clip_length": 0.5}}]}]})");
    auto* src = scene.find("Hit")->get_component<AudioSource>();
    scene.time().time_scale = 0.001f; // the game's pause does not slow sound
    src->play();
    // Two frames give 0.2 s of playback; on scaled time it would be only 0.0002 s.
    frames(2);
    EXPECT_TRUE(src->is_playing());
    EXPECT_NEAR(src->time(), 0.2f, 1e-5);
    // The global pause freezes the position but does not stop the source, so is_playing() stays
    // true and playback later resumes from 0.2 s.
    AudioListener::pause = true;
    frames(10);
    EXPECT_TRUE(src->is_playing());
    EXPECT_NEAR(src->time(), 0.2f, 1e-5);
    AudioListener::pause = false;
    // 0.2 + 4 * 0.1 = 0.6 s, beyond the clip's 0.5 s. Resuming is not a new start, so the play
    // count stays at 1.
    frames(4); // past the end of a clip that does not loop
    EXPECT_FALSE(src->is_playing());
    EXPECT_EQ(src->play_count(), 1);
}

TEST_F(ServicesTest, AudioBlenderSequencesByNameAndIndexWithPositions) {
    load(R"({"objects": [{"name": "Engine", "components": [{"type": "AudioBlender", "fields": {"sequences": [
      {"name": "Idle", "duration": 1}, {"name": "Run", "duration": 2, "clips": ["low", "high"]}]}}]}]})");
    auto* blender = scene.find("Engine")->get_component<AudioBlender>();
    // The reference tests false when no sequence has the name, as with "Brake" below.
    AudioSequenceRef run = blender->find("Run");
    ASSERT_TRUE(run);
    EXPECT_EQ(run.index, 1);
    EXPECT_FALSE(blender->find("Brake"));
    run.play();
    // A quarter of Run's 2 seconds is 0.5 s.
    run.set_normalized_position(0.25f);
    EXPECT_FLOAT_EQ(run.time_position(), 0.5f);
    EXPECT_TRUE(blender->sequence(1)->playing);
    EXPECT_FALSE(blender->sequence(0)->playing);
    blender->set_time_position(1, 5); // clamps to the sequence
    EXPECT_FLOAT_EQ(run.normalized_position(), 1);
    run.stop();
    EXPECT_FALSE(run.is_playing());
    // The zero-length frame lets the destruction take effect without moving time on. The reference
    // is kept past it on purpose.
    scene.destroy(scene.find("Engine"));
    scene.frame(0);
    EXPECT_FALSE(run) << "a reference to a destroyed blender reads as none";
    run.play(); // and does nothing
}

TEST_F(ServicesTest, RendererPaintJobReplacesOneSlotOfTheSharedList) {
    load(R"({"assets": {"materials": {"Red": {"color": [1, 0, 0, 1]}, "Glass": {"color": [0, 0, 1, 0.5]},
                                      "Green": {"color": [0, 1, 0, 1]}}},
             "objects": [{"name": "Body", "components": [{"type": "Renderer", "fields": {"materials": ["Red", "Glass"]}}]}]})");
    auto* r = scene.find("Body")->get_component<Renderer>();
    // This list is a copy, so changing slot 0 reaches the renderer only through
    // set_shared_materials().
    std::vector<Material> list = r->shared_materials();
    list[0] = scene.material("Green");
    r->set_shared_materials(list);
    EXPECT_EQ(r->shared_materials()[0], scene.material("Green"));
    EXPECT_EQ(r->shared_materials()[1], scene.material("Glass"));
    Log::clear();
    // Two materials make slots 0 and 1. Slot 2 is refused with one log line and does not grow the
    // list.
    EXPECT_FALSE(r->set_shared_material(2, scene.material("Red")));
    EXPECT_EQ(Log::count("Renderer has no material slot 2 (2 slots)"), 1u);
}

// A turning coin as the draw list shows it: squashed by its spin, but never narrower than the least width
// (at that width, and past the angle that gives it); reduced motion draws it face on. While the view zooms,
// its picture keeps the size it has at the art's orthographic size.
TEST_F(ServicesTest, ASpinningPictureNeverTurnsToABareEdge) {
    load(R"({"assets": {"materials": {"Silver": {"color": [0.8, 0.8, 0.8, 1]}}},
             "objects": [
      {"name": "Main", "tag": "MainCamera", "position": [0, 0, -10], "components": [
        {"type": "Camera", "fields": {"orthographic_size": 5, "pixel_width": 1080, "pixel_height": 1920}}]},
      {"name": "Coin", "components": [{"type": "Renderer", "fields": {"materials": ["Silver"], "shape": "Ellipse", "size": [1, 1]}}]}]})");
    DrawOptions& o = DrawList::options();
    const float least = o.min_spin_width;
    ASSERT_FLOAT_EQ(least, 0.4f);
    struct Case {
        const char* name;
        float degrees;
        float width; // of the face
    };
    const float atLeast = std::acos(least) * kRadToDeg; // the angle whose squash is the least width
    const Case cases[] = {{"FaceOn", 0, 1}, {"Sixty", 60, 0.5f}, {"AtTheLeast", atLeast, least}, {"JustPast", atLeast + 1, least},
                          {"EdgeOn", 90, least}, {"Behind", 180, 1}, {"EdgeOnBack", 270, least}};
    DrawList list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.find("Coin")->set_rotation({0, c.degrees, 0});
        list.build(scene, {1080, 1920});
        ASSERT_EQ(list.world.size(), 1u);
        EXPECT_NEAR(list.world[0].size.x / list.world[0].size.y, c.width, 1e-4);
    }
    o.spin_squash = false;
    scene.find("Coin")->set_rotation({0, 90, 0});
    list.build(scene, {1080, 1920});
    EXPECT_FLOAT_EQ(list.world[0].size.x, list.world[0].size.y);
    o.spin_squash = true;

    scene.find("Coin")->set_rotation({0, 0, 0});
    Camera::main()->set_orthographic_size(6); // zooming out from 5
    o.art_orthographic_size = 5;
    list.build(scene, {1080, 1920});
    EXPECT_FLOAT_EQ(list.world[0].size.y, 1920.0f / 12);
    EXPECT_FLOAT_EQ(list.world[0].art_size.y, 1920.0f / 10); // drawn for the art's size, shown smaller
    o.art_orthographic_size = 0;
    list.build(scene, {1080, 1920});
    EXPECT_FLOAT_EQ(list.world[0].art_size.y, 1920.0f / 12);
}

} // namespace
