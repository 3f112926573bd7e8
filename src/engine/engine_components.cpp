/*
 * Takes the address of a function from each listed component type, which makes the linker bring in
 * the file that defines it. A new engine component named only in scene data needs its line in this
 * list.
 */
#include "engine/engine_components.h"

#include "engine/audio_blender.h"
#include "engine/audio_source.h"
#include "engine/box_collider2d.h"
#include "engine/camera.h"
#include "engine/circle_collider2d.h"
#include "engine/renderer.h"
#include "engine/rigidbody2d.h"

#include <cstdint>

namespace eng {

namespace {
template <class... F>
void keep(F... fns) {
    // Writes to a volatile must really happen, so the optimiser cannot drop the sum and the
    // addresses with it.
    [[maybe_unused]] static volatile uintptr_t sink = 0;
    uintptr_t sum = 0;
    ((sum += reinterpret_cast<uintptr_t>(fns)), ...);
    sink = sum;
}
} // namespace

void link_engine_components() {
    keep(&Rigidbody2D::describe_type, &BoxCollider2D::describe_type, &CircleCollider2D::describe_type,
         &Camera::describe_type, &AudioSource::describe_type, &AudioBlender::describe_type, &Renderer::describe_type);
}

} // namespace eng
