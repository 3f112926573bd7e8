#include "engine/camera.h"

#include "engine/log.h"
#include "engine/scene.h"

#include <algorithm>
#include <vector>

namespace eng {
namespace {
std::vector<Camera*>& cameras() {
    static std::vector<Camera*> list;
    return list;
}
} // namespace

Camera::~Camera() {
    // A camera destroyed before awake() was never listed, so there is nothing to search for.
    if (listed_) std::erase(cameras(), this);
}

void Camera::awake() {
    cameras().push_back(this);
    listed_ = true;
    if (!orthographic_) Log::warning("Only orthographic cameras are supported; this one is treated as orthographic", object());
}

Camera* Camera::main() {
    Scene* s = Scene::current();
    Camera* first = nullptr;
    // Cameras come in the order they awoke; the first eligible one is the answer only if no
    // eligible camera has the tag.
    for (Camera* c : cameras()) {
        if (c->object()->scene() != s || !c->is_active_and_enabled() || c->object()->destroy_pending()) continue;
        if (c->object()->tag() == "MainCamera") return c;
        if (!first) first = c;
    }
    return first;
}

float Camera::aspect() const {
    if (aspect_ > 0) return aspect_;
    // The described fields bypass the check in set_pixel_size(), so a height of 0 can get here.
    return pixel_height_ > 0 ? static_cast<float>(pixel_width_) / static_cast<float>(pixel_height_) : 1.0f;
}

void Camera::set_pixel_size(int width, int height) {
    if (width <= 0 || height <= 0) {
        Log::error("Camera pixel size must be positive", object());
        return;
    }
    pixel_width_ = width;
    pixel_height_ = height;
}

void Camera::set_pixel_size_of(const Scene* scene, int width, int height) {
    for (Camera* c : cameras())
        if (c->object()->scene() == scene && (c->pixel_width_ != width || c->pixel_height_ != height))
            c->set_pixel_size(width, height);
}

float Camera::half_height() const {
    float a = aspect();
    float ref = reference_aspect > 0 ? std::clamp(reference_aspect, 0.1f, 10.0f) : 0.0f;
    if (a > 0 && a < ref) return orthographic_size_ * ref / a;
    return orthographic_size_;
}

Vec3 Camera::screen_to_world_point(Vec2 pixel) const {
    Vec3 c = object()->position();
    float h = half_height(), w = h * aspect();
    float u = pixel_width_ > 0 ? pixel.x / static_cast<float>(pixel_width_) : 0.5f;
    float v = pixel_height_ > 0 ? pixel.y / static_cast<float>(pixel_height_) : 0.5f;
    return {c.x + (u * 2 - 1) * w, c.y + (v * 2 - 1) * h, c.z};
}

Vec2 Camera::world_to_screen_point(Vec3 world) const {
    Vec3 c = object()->position();
    float h = half_height(), w = h * aspect();
    if (h == 0 || w == 0) return {};
    float u = ((world.x - c.x) / w + 1) * 0.5f, v = ((world.y - c.y) / h + 1) * 0.5f;
    return {u * static_cast<float>(pixel_width_), v * static_cast<float>(pixel_height_)};
}

// Camera keys:
//   orthographic       must be true (a flat game); default true
//   orthographic_size  half the visible height, world units; default 5
//   reference_aspect   the screen shape the size is set for (see the header); default 0, none
//   aspect             width / height; default 0, meaning pixel_width / pixel_height
//   pixel_width        screen width in pixels; default 1080 (the platform sets the real one)
//   pixel_height       screen height in pixels; default 1920
//   background_color   clear colour; default black
void Camera::describe_type(TypeBuilder<Camera>& t) {
    t.field("orthographic", &Camera::orthographic_);
    t.field("orthographic_size", &Camera::orthographic_size_);
    t.field("aspect", &Camera::aspect_);
    t.field("reference_aspect", &Camera::reference_aspect);
    t.field("pixel_width", &Camera::pixel_width_);
    t.field("pixel_height", &Camera::pixel_height_);
    t.field("background_color", &Camera::background_color_);
}

ENG_REGISTER_COMPONENT(Camera, Camera::describe_type(t););

} // namespace eng
