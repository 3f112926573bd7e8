// One sound emitter on a scene object. The engine keeps its state (which clip, playing or not, where in
// the clip); the platform's mixer, when there is one, plays what this state says.
#pragma once

#include "engine/object.h"

#include <string>

namespace eng {

class AudioSource final : public Component {
public:
    const std::string& clip() const { return clip_; }
    void set_clip(std::string name) { clip_ = std::move(name); }
    float volume() const { return volume_; }
    void set_volume(float v) { volume_ = clamp01(v); }
    bool loop() const { return loop_; }
    void set_loop(bool l) { loop_ = l; }

    // Playing restarts the clip from its beginning. The global pause holds every source where it is.
    void play();
    void stop();
    void pause();
    void unpause();
    bool is_playing() const { return playing_; }
    bool is_paused() const { return paused_; }
    float time() const { return time_; }
    void set_time(float seconds);
    int play_count() const { return play_count_; }

    void on_enable() override;
    void on_disable() override;
    void update() override;

    static void describe_type(TypeBuilder<AudioSource>& t);

private:
    std::string clip_;
    float volume_ = 1;
    bool loop_ = false;
    bool play_on_awake_ = false;
    float clip_length_ = 0; // seconds; 0: unknown, plays until stopped
    bool playing_ = false;
    bool paused_ = false;
    float time_ = 0;
    int play_count_ = 0;
};

} // namespace eng
