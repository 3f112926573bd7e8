#include "engine/scene_host.h"

#include "engine/log.h"
#include "engine/time.h"

namespace eng {

SceneHost::SceneHost() : scene_(std::make_unique<Scene>()) {}

SceneHost::~SceneHost() = default;

void SceneHost::close() { scene_.reset(); }

bool SceneHost::swap_if_requested() {
    if (scene_->requested_scene().empty()) return false;
    std::string next = scene_->requested_scene();
    std::string path = path_of ? path_of(next) : next;
    // The old scene goes first (its objects' destroyed hooks run), then the new one loads.
    Time keep = scene_->time();
    scene_.reset();
    scene_ = std::make_unique<Scene>();
    scene_->make_current();
    scene_->time() = keep;
    scene_->time().fixed_accumulator = 0;
    if (prepare) prepare(*scene_);
    std::string err;
    if (!scene_->load_file(path, &err)) Log::error("LoadScene: " + err);
    return true;
}

} // namespace eng
