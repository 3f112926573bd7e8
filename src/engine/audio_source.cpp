#include "engine/audio_source.h"

#include "engine/audio_listener.h"
#include "engine/scene.h"

#include <cmath>

namespace eng {

void AudioSource::play() {
    playing_ = true;
    paused_ = false;
    time_ = 0;
    ++play_count_;
}

void AudioSource::stop() {
    playing_ = false;
    paused_ = false;
    time_ = 0;
}

void AudioSource::pause() {
    if (playing_) paused_ = true;
}

void AudioSource::unpause() { paused_ = false; }

void AudioSource::set_time(float seconds) {
    time_ = seconds < 0 ? 0 : (clip_length_ > 0 && seconds > clip_length_ ? clip_length_ : seconds);
}

void AudioSource::on_enable() {
    if (play_on_awake_) play();
}

// A disabled source is silent, as on every platform mixer.
void AudioSource::on_disable() { stop(); }

void AudioSource::update() {
    // Sound runs on the wall clock: the game's time scale does not slow it.
    if (!playing_ || paused_ || AudioListener::pause) return;
    time_ += object()->scene()->time().unscaled_delta;
    if (clip_length_ <= 0 || time_ < clip_length_) return;
    if (loop_)
        time_ = std::fmod(time_, clip_length_);
    else
        stop();
}

// AudioSource keys:
//   clip           clip name; default ""
//   volume         0..1; default 1
//   loop           default false
//   play_on_awake  starts playing each time it is enabled; default false
//   clip_length    seconds; default 0 (unknown: plays until stopped)
// Operations: Play, Stop, Pause, UnPause.
void AudioSource::describe_type(TypeBuilder<AudioSource>& t) {
    t.field("clip", &AudioSource::clip_);
    t.field("volume", &AudioSource::volume_);
    t.field("loop", &AudioSource::loop_);
    t.field("play_on_awake", &AudioSource::play_on_awake_);
    t.field("clip_length", &AudioSource::clip_length_);
    t.field("is_playing", &AudioSource::playing_);
    t.field("time", &AudioSource::time_);
    t.field("play_count", &AudioSource::play_count_);
    t.op("Play", &AudioSource::play);
    t.op("Stop", &AudioSource::stop);
    t.op("Pause", &AudioSource::pause);
    t.op("UnPause", &AudioSource::unpause);
}

ENG_REGISTER_COMPONENT(AudioSource, AudioSource::describe_type(t););

} // namespace eng
