/*
 * Streams audio to disk under a header whose sizes are only known at the end. open() writes a
 * header for zero frames, write() appends converted samples and counts frames, and close() seeks
 * back to rewrite the header before committing the file to its real name. The first failure sets
 * failed_, which turns later writes into no-ops and makes close() discard the file instead of
 * committing it.
 */
#include "platform/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/files.h"
#include "engine/log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kHeaderBytes = 44;
// The RIFF sizes are 32-bit: past this many data bytes the file would be unreadable, so writing stops.
constexpr int64_t kMaxDataBytes = 0xFFFFFFFFll - kHeaderBytes;

// Stores bytes by shifting, so the output is little-endian whatever the host's byte order.
void put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A frame is 4 bytes, so 48000 frames at 48000 Hz give 192000 data bytes. The RIFF size leaves out
// its own first 8 bytes, hence 36 + data, here 192036.
std::array<unsigned char, kHeaderBytes> header(int sample_rate, int64_t frames) {
    std::array<unsigned char, kHeaderBytes> h{};
    const uint32_t data = static_cast<uint32_t>(frames * WavWriter::kChannels * 2);
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, 36 + data);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1); // PCM
    put16(h.data() + 22, WavWriter::kChannels);
    put32(h.data() + 24, static_cast<uint32_t>(sample_rate));
    put32(h.data() + 28, static_cast<uint32_t>(sample_rate * WavWriter::kChannels * 2));
    put16(h.data() + 32, WavWriter::kChannels * 2);
    put16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, data);
    return h;
}

} // namespace

WavWriter::~WavWriter() {
    if (file_) close();
}

bool WavWriter::open(const std::string& path, int sample_rate) {
    if (file_) close();
    path_ = path;
    temp_path_ = eng::temp_path_for(path);
    sample_rate_ = sample_rate;
    frames_ = 0;
    failed_ = false;
    // A leftover .part (a killed run) is replaced; a link there is removed as a name, never written through.
    ::unlink(temp_path_.c_str());
    int fd = ::open(temp_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    file_ = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file_) ::close(fd);
    if (file_) scratch_.reset(temp_path_); // removed if the run ends before the file is finished
    if (!file_) {
        eng::Log::warning("Cannot write the sound file " + path + ": " + std::strerror(errno));
        return false;
    }
    auto h = header(sample_rate, 0); // sizes filled in at the end
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) fail("write");
    return true;
}

void WavWriter::fail(const std::string& what) {
    // Only the first failure is logged, with the current errno, so call this before anything else
    // can change errno.
    if (!failed_) eng::Log::warning("Cannot " + what + " the sound file " + path_ + ": " + std::strerror(errno));
    failed_ = true;
}

void WavWriter::write(const float* in, int frames) {
    if (!file_ || failed_ || frames <= 0) return;
    // frames_ is 64-bit, so the product cannot wrap; at most 1073741812 frames fit. A call that
    // would pass the limit writes nothing and fails the whole file.
    if ((frames_ + frames) * kChannels * 2 > kMaxDataBytes) {
        errno = EFBIG;
        fail("grow");
        return;
    }
    // Little-endian 16-bit samples, converted a block at a time on the stack.
    std::array<unsigned char, 4096> buf;
    const size_t per_block = buf.size() / 2;
    const size_t total = static_cast<size_t>(frames) * kChannels;
    for (size_t done = 0; done < total;) {
        const size_t n = std::min(per_block, total - done);
        for (size_t i = 0; i < n; ++i) {
            float x = std::clamp(in[done + i], -1.0f, 1.0f);
            // Scaling by 32767 keeps +1 within int16_t; -1 becomes -32767.
            auto v = static_cast<int16_t>(std::lrint(x * 32767.0f));
            put16(buf.data() + 2 * i, static_cast<uint16_t>(v));
        }
        if (std::fwrite(buf.data(), 2, n, file_) != n) {
            fail("write");
            return;
        }
        done += n;
    }
    frames_ += frames;
}

bool WavWriter::close() {
    if (!file_) return false;
    if (!failed_) {
        // The header has a fixed length, so rewriting it leaves the samples after it untouched.
        auto h = header(sample_rate_, frames_);
        if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), file_) != h.size()) fail("write");
    }
    if (!failed_ && std::fflush(file_) != 0) fail("flush");
    // Runs even after a failure, so the handle is always released.
    if (std::fclose(file_) != 0) fail("close");
    file_ = nullptr;
    std::string error;
    if (!failed_ && !eng::commit_file(temp_path_, path_, &error)) fail("rename");
    if (failed_) {
        scratch_.reset();
        return false;
    }
    scratch_.release();
    return true;
}

} // namespace plat
