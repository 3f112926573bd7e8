/*
 * Keeps the clock of each named sequence and makes no sound itself: play and stop set a flag and
 * rewind, update advances the time, and the position calls read or move it. Calls by index go
 * through checked, which logs a bad index, while lookups by name fail silently with -1, null or an
 * empty reference. AudioSequenceRef stores the component and an index and resolves them again at
 * each call.
 */
#include "engine/audio_blender.h"

#include "engine/audio_listener.h"
#include "engine/log.h"
#include "engine/scene.h"

#include <algorithm>
#include <cmath>

namespace eng {

// ---------------------------------------------------------------- the component

const AudioSequence* AudioBlender::checked(int index) const {
    if (index < 0 || index >= sequence_count()) {
        Log::error("AudioBlender has no sequence " + std::to_string(index), object());
        return nullptr;
    }
    return &sequences_[static_cast<size_t>(index)];
}

// Dropping the const is allowed because this overload runs on a blender that is not const. The
// pointer leads into the vector and does not outlast a change of its size.
AudioSequence* AudioBlender::sequence(int index) { return const_cast<AudioSequence*>(checked(index)); }

AudioSequence* AudioBlender::sequence(std::string_view name) {
    int i = index_of(name);
    return i < 0 ? nullptr : &sequences_[static_cast<size_t>(i)];
}

int AudioBlender::index_of(std::string_view name) const {
    // With duplicate names the first one wins.
    for (size_t i = 0; i < sequences_.size(); ++i)
        if (sequences_[i].name == name) return static_cast<int>(i);
    return -1;
}

AudioSequenceRef AudioBlender::find(std::string_view name) {
    int i = index_of(name);
    if (i < 0) return {};
    // An index survives the list being reallocated, where a pointer would not, but it then means
    // whatever sequence sits at that place.
    return {Ref<AudioBlender>(this), i};
}

AudioSequenceRef AudioBlender::at(int index) {
    if (!checked(index)) return {};
    return {Ref<AudioBlender>(this), index};
}

void AudioBlender::play(int index) {
    if (auto* s = sequence(index)) {
        // A sequence that is already playing starts over from 0.
        s->playing = true;
        s->time = 0;
    }
}

void AudioBlender::stop(int index) {
    if (auto* s = sequence(index)) {
        s->playing = false;
        s->time = 0;
    }
}

void AudioBlender::stop_all() {
    for (auto& s : sequences_) {
        s.playing = false;
        s.time = 0;
    }
}

float AudioBlender::normalized_position(int index) const {
    const AudioSequence* s = checked(index);
    // Without the duration check a zero length would divide by zero.
    if (!s || s->duration <= 0) return 0;
    return s->time / s->duration;
}

void AudioBlender::set_normalized_position(int index, float n) {
    // With duration 8, 0.25 gives 2 s and 1.5 gives 8 s. A negative duration counts as 0, and the
    // playing flag is left as it is.
    if (auto* s = sequence(index)) s->time = clamp01(n) * std::max(s->duration, 0.0f);
}

float AudioBlender::time_position(int index) const {
    const AudioSequence* s = checked(index);
    return s ? s->time : 0;
}

void AudioBlender::set_time_position(int index, float seconds) {
    if (auto* s = sequence(index)) s->time = std::clamp(seconds, 0.0f, std::max(s->duration, 0.0f));
}

void AudioBlender::update() {
    if (AudioListener::pause) return;
    float dt = object()->scene()->time().unscaled_delta; // sound runs on the wall clock
    for (auto& s : sequences_) {
        // A sequence without a positive duration stays flagged as playing but does not advance;
        // fmod by zero below would turn its time into NaN.
        if (!s.playing || s.duration <= 0) continue;
        s.time += dt;
        if (s.time < s.duration) continue;
        if (s.loop) {
            // Keeps the overshoot, even after a frame longer than the sequence: time 5.5 with
            // duration 2 becomes 1.5, where a reset to 0 would lose the beat.
            s.time = std::fmod(s.time, s.duration);
        } else {
            // A finished one-shot rests at its end, so its normalized position reads 1 until it is
            // played, stopped or moved.
            s.time = s.duration;
            s.playing = false;
        }
    }
}

// AudioBlender keys:
//   sequences  [{"name": text, "duration": seconds (default 1), "loop": bool (default true),
//               "clips": [clip names]}, ...]; default none
//   volume     0..1; default 1
// Operations: Play(name), Stop(name), StopAll.
void AudioBlender::describe_type(TypeBuilder<AudioBlender>& t) {
    t.field("sequences", &AudioBlender::sequences_);
    t.field("volume", &AudioBlender::volume_);
    t.op_fn<std::string>("Play", [](AudioBlender& b, std::string n) {
        // Looked up here first so that the log can give the missing name; play could only report
        // index -1.
        int i = b.index_of(n);
        if (i < 0)
            Log::error("AudioBlender has no sequence named '" + n + "'", b.object());
        else
            b.play(i);
    });
    t.op_fn<std::string>("Stop", [](AudioBlender& b, std::string n) {
        int i = b.index_of(n);
        if (i < 0)
            Log::error("AudioBlender has no sequence named '" + n + "'", b.object());
        else
            b.stop(i);
    });
    t.op("StopAll", &AudioBlender::stop_all);
}

ENG_REGISTER_COMPONENT(AudioBlender, AudioBlender::describe_type(t););

// ---------------------------------------------------------------- lasting references

AudioSequence* AudioSequenceRef::get() const {
    AudioBlender* b = blender.get();
    // Checks the range itself instead of calling checked, so a stale reference reads as none
    // without a log line.
    if (!b || index < 0 || index >= b->sequence_count()) return nullptr;
    return &b->sequences()[static_cast<size_t>(index)];
}

void AudioSequenceRef::play() const {
    // get() has shown that the blender exists and the index fits, so the call through blender is
    // valid and logs nothing. The methods below use the same guard.
    if (get()) blender->play(index);
}
void AudioSequenceRef::stop() const {
    if (get()) blender->stop(index);
}
bool AudioSequenceRef::is_playing() const {
    auto* s = get();
    return s && s->playing;
}
float AudioSequenceRef::duration() const {
    auto* s = get();
    // A reference to nothing reads as 0, the same as a sequence of zero length.
    return s ? s->duration : 0;
}
float AudioSequenceRef::normalized_position() const { return get() ? blender->normalized_position(index) : 0; }
void AudioSequenceRef::set_normalized_position(float n) const {
    if (get()) blender->set_normalized_position(index, n);
}
float AudioSequenceRef::time_position() const { return get() ? blender->time_position(index) : 0; }
void AudioSequenceRef::set_time_position(float seconds) const {
    if (get()) blender->set_time_position(index, seconds);
}

} // namespace eng
