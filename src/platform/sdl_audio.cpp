#include "platform/sdl_audio.h"

#include "engine/log.h"
#include "platform/audio_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace plat {

namespace {

bool supported(uint16_t format) {
    switch (format) {
    case AUDIO_F32SYS:
    case AUDIO_S16SYS:
    case AUDIO_S32SYS:
    case AUDIO_U8:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SdlAudio::open(int frequency, int chunk_frames) {
    if (open_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        eng::Log::warning(std::string("No sound: ") + SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(frequency, AUDIO_F32SYS, 2, chunk_frames) != 0) {
        eng::Log::warning(std::string("No sound: ") + Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    int rate = 0, channels = 0;
    uint16_t format = 0;
    if (Mix_QuerySpec(&rate, &format, &channels) == 0 || rate <= 0 || channels <= 0 || !supported(format)) {
        eng::Log::warning("No sound: the audio device opened in a format the game cannot fill");
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate_ = rate;
    channels_ = channels;
    format_ = format;
    // Sized for the block asked for, with room to spare; a larger block is filled in pieces.
    scratch_.assign(static_cast<size_t>(std::max(chunk_frames, 256)) * 2 * 2, 0.0f);
    mixer_.set_output_rate(rate);
    open_ = true;
    Mix_HookMusic(&SdlAudio::hook, this);
    eng::Log::info("Sound: " + std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
    return true;
}

void SdlAudio::close() {
    if (!open_) return;
    Mix_HookMusic(nullptr, nullptr); // SDL_mixer takes the device lock: no callback runs after this
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
}

void SdlAudio::hook(void* self, uint8_t* stream, int bytes) { static_cast<SdlAudio*>(self)->fill(stream, bytes); }

// The device's thread. Renders stereo floats and writes them out in the device's format and channel
// layout: mono gets the average, more than two channels get the pair in front and silence elsewhere.
void SdlAudio::fill(uint8_t* stream, int bytes) {
    const int sample_bytes = SDL_AUDIO_BITSIZE(format_) / 8;
    const int frame_bytes = sample_bytes * channels_;
    int frames = bytes / frame_bytes;
    const int block = static_cast<int>(scratch_.size() / 2);
    uint8_t* dst = stream;
    while (frames > 0) {
        const int n = std::min(frames, block);
        mixer_.render(scratch_.data(), n);
        for (int f = 0; f < n; ++f) {
            const float l = scratch_[static_cast<size_t>(2 * f)], r = scratch_[static_cast<size_t>(2 * f + 1)];
            for (int c = 0; c < channels_; ++c) {
                float x = channels_ == 1 ? 0.5f * (l + r) : c == 0 ? l : c == 1 ? r : 0.0f;
                switch (format_) {
                case AUDIO_F32SYS:
                    std::memcpy(dst, &x, 4);
                    break;
                case AUDIO_S16SYS: {
                    auto v = static_cast<int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
                    std::memcpy(dst, &v, 2);
                    break;
                }
                case AUDIO_S32SYS: {
                    auto v = static_cast<int32_t>(std::lrint(static_cast<double>(std::clamp(x, -1.0f, 1.0f)) * 2147483647.0));
                    std::memcpy(dst, &v, 4);
                    break;
                }
                default: { // AUDIO_U8
                    auto v = static_cast<uint8_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 127.0f + 128.0f));
                    *dst = v;
                    break;
                }
                }
                dst += sample_bytes;
            }
        }
        frames -= n;
    }
    // A partial frame at the end (never seen in practice) is silence rather than stale bytes.
    std::memset(dst, format_ == AUDIO_U8 ? 128 : 0, static_cast<size_t>(stream + bytes - dst));
}

} // namespace plat
