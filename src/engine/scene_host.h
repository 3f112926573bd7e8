// Holds the running scene and, between frames, swaps it for the one a frame asked for (a scene's
// request_scene, which LoadScene makes): the old scene goes first and its objects' destroyed hooks run,
// then the new one is made current with the old one's clock, prepared by the owner, and loaded.
#pragma once

#include "engine/scene.h"

#include <functional>
#include <memory>
#include <string>

namespace eng {

class SceneHost {
public:
    SceneHost();
    ~SceneHost();
    SceneHost(const SceneHost&) = delete;
    SceneHost& operator=(const SceneHost&) = delete;

    Scene& scene() const { return *scene_; }
    // Ends the scene (its objects' destroyed hooks run); nothing is hosted after this.
    void close();

    // Set by the owner. What a new scene gets before its file loads (engine services, the SDKs' queue),
    // and the file a request names (a request may name it relative to the game's data).
    std::function<void(Scene&)> prepare;
    std::function<std::string(const std::string& requested)> path_of;

    // After a frame: when the scene asked for another, swaps to it and is true. A file that does not
    // load is logged ("LoadScene: " and why) and leaves the new scene as far as it got: empty.
    bool swap_if_requested();

private:
    std::unique_ptr<Scene> scene_;
};

} // namespace eng
