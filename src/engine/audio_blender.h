// The audio blending component: named sequences of clips (engine sound, background music), each with
// a duration, played and positioned by the game. The engine keeps the state; a platform mixer follows it.
#pragma once

#include "engine/object.h"

#include <string>
#include <string_view>
#include <vector>

namespace eng {

struct AudioSequence {
    std::string name;
    float duration = 1; // seconds
    bool loop = true;
    std::vector<std::string> clips;
    bool playing = false;
    float time = 0; // seconds from the sequence's start

    static void describe(FieldList<AudioSequence>& l) {
        l.field("name", &AudioSequence::name);
        l.field("duration", &AudioSequence::duration);
        l.field("loop", &AudioSequence::loop);
        l.field("clips", &AudioSequence::clips);
        l.field("playing", &AudioSequence::playing);
        l.field("time", &AudioSequence::time);
    }
};

class AudioBlender;

// A lasting reference to one sequence of a blending component: reads as none once the component is
// gone or the sequence is not there. Safe to keep across frames.
struct AudioSequenceRef {
    Ref<AudioBlender> blender;
    int index = -1;

    AudioSequence* get() const;
    explicit operator bool() const { return get() != nullptr; }
    void play() const;
    void stop() const;
    bool is_playing() const;
    float duration() const;
    float normalized_position() const;
    void set_normalized_position(float n) const;
    float time_position() const;
    void set_time_position(float seconds) const;

    static void describe(FieldList<AudioSequenceRef>& l) {
        l.field("blender", &AudioSequenceRef::blender);
        l.field("index", &AudioSequenceRef::index);
    }
};

class AudioBlender final : public Component {
public:
    int sequence_count() const { return static_cast<int>(sequences_.size()); }
    AudioSequence* sequence(int index);
    AudioSequence* sequence(std::string_view name);
    int index_of(std::string_view name) const; // -1 when there is none of that name
    // References that stay valid across frames; none when the sequence is not there.
    AudioSequenceRef find(std::string_view name);
    AudioSequenceRef at(int index);
    std::vector<AudioSequence>& sequences() { return sequences_; }

    float volume() const { return volume_; }
    void set_volume(float v) { volume_ = clamp01(v); }

    void play(int index);
    void stop(int index);
    void stop_all();
    // Position as a fraction of the duration (0..1) or in seconds; both clamp to the sequence.
    float normalized_position(int index) const;
    void set_normalized_position(int index, float n);
    float time_position(int index) const;
    void set_time_position(int index, float seconds);

    void update() override;

    static void describe_type(TypeBuilder<AudioBlender>& t);

private:
    const AudioSequence* checked(int index) const;
    std::vector<AudioSequence> sequences_;
    float volume_ = 1;
};

} // namespace eng
