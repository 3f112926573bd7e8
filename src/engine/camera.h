// An orthographic camera looking down the road: how much of the world it shows and on how many pixels.
// The main camera is the active one tagged "MainCamera" (or, with none tagged, the first active one).
#pragma once

#include "engine/object.h"

namespace eng {

class Camera final : public Component {
public:
    // Tuning.
    // The screen shape the orthographic size is set for (width / height; default 0, meaning none; 0.1 to
    // 10): on a screen narrower than it the camera shows more height instead of less width, so the road
    // keeps its width on a tall phone and the extra height shows more of it.
    float reference_aspect = 0;

    ~Camera() override;

    // The current scene's main camera, or null when it has none.
    static Camera* main();

    bool orthographic() const { return orthographic_; }
    float orthographic_size() const { return orthographic_size_; } // the set half height, world units
    // Half the height it shows, world units: the orthographic size, grown on a screen narrower than the
    // reference aspect.
    float half_height() const;
    void set_orthographic_size(float s) { orthographic_size_ = s; }
    float aspect() const; // width / height: the set one, or the pixel size's
    void set_aspect(float a) { aspect_ = a; }
    int pixel_width() const { return pixel_width_; }
    int pixel_height() const { return pixel_height_; }
    void set_pixel_size(int width, int height);
    // Sets the pixel size of every camera of `scene` (the screen the platform draws on).
    static void set_pixel_size_of(const Scene* scene, int width, int height);
    Color background_color() const { return background_color_; }

    // Screen pixels (origin bottom left) to the world and back, on the camera's plane.
    Vec3 screen_to_world_point(Vec2 pixel) const;
    Vec2 world_to_screen_point(Vec3 world) const;

    void awake() override;

    static void describe_type(TypeBuilder<Camera>& t);

private:
    bool orthographic_ = true;
    float orthographic_size_ = 5;
    float aspect_ = 0; // 0: from the pixel size
    int pixel_width_ = 1080;
    int pixel_height_ = 1920;
    Color background_color_{0, 0, 0, 1};
    bool listed_ = false;
};

} // namespace eng
