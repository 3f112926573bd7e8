// Sound on the desktop: opens SDL2_mixer and hooks the software mixer in as its music stream, converting
// to whatever the device asked for. With no audio device the game carries on silent after one log line.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

class AudioMixer;

class SdlAudio {
public:
    explicit SdlAudio(AudioMixer& mixer) : mixer_(mixer) {}
    ~SdlAudio() { close(); }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Opens the default device (asks for `frequency` frames a second and blocks of `chunk_frames`), tells
    // the mixer the rate it got and starts playback. False after one warning when no device opens.
    bool open(int frequency = 48000, int chunk_frames = 1024);
    // Stops playback and closes the device; does nothing when it is not open.
    void close();

    bool is_open() const { return open_; }
    int device_rate() const { return rate_; }
    int device_channels() const { return channels_; }

private:
    static void hook(void* self, uint8_t* stream, int bytes);
    void fill(uint8_t* stream, int bytes);

    AudioMixer& mixer_;
    std::vector<float> scratch_; // stereo floats of one device block, sized at open
    bool open_ = false;
    int rate_ = 0;
    int channels_ = 0;
    uint16_t format_ = 0;
};

} // namespace plat
