// Writes 16-bit PCM stereo WAV files as the samples come, to a temporary name beside the target that is
// renamed to it when the file is complete, so a reader never sees half a file under the real name.
#pragma once

#include "engine/scratch.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

class WavWriter {
public:
    static constexpr int kChannels = 2;

    WavWriter() = default;
    ~WavWriter(); // finishes an open file, as close() does
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts a file; false after one log line when it cannot be created.
    bool open(const std::string& path, int sample_rate);
    // Appends interleaved stereo frames (floats, full scale 1), rounded and clamped to 16 bits.
    void write(const float* interleaved_stereo, int frames);
    // Fills in the sizes, flushes and renames the file into place. False (with one log line, the
    // temporary file removed) when any write failed.
    bool close();

    bool is_open() const { return file_ != nullptr; }
    int64_t frames_written() const { return frames_; }
    const std::string& path() const { return path_; }

private:
    void fail(const std::string& what);

    std::FILE* file_ = nullptr;
    std::string path_, temp_path_;
    eng::ScratchPath scratch_; // the .part file while it is written
    int sample_rate_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
};

} // namespace plat
