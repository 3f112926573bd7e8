// libFuzzer target: window.json, the window's size kept in the player's folder, read as a windowed
// start reads it. Whatever it holds, the answer is a size in range or a message, never a throw.
#include "app/front_end.h"
#include "engine/log.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    static const std::string file = std::string(fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
                                    "/swerve-fuzz-window-" + std::to_string(::getpid()) + ".json";
    eng::Log::set_console(false);
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    int width = 0, height = 0;
    std::string why;
    if (swerve::read_window_size(file, &width, &height, &why)) {
        if (width < swerve::kMinWindowWidth || height < swerve::kMinWindowHeight || width > swerve::kMaxWindowSide ||
            height > swerve::kMaxWindowSide)
            std::abort();
    } else if (why.empty()) {
        std::abort(); // a file that is there and refused says why
    }
    eng::Log::clear();
    return 0;
}
