// libFuzzer target: a settings file and a per-deployment file beside it (the input split at the first
// NUL byte), read as the game reads them, then the SDK stand-ins' section taken apart.
#include "engine/log.h"
#include "engine/settings.h"
#include "sdk/settings.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {
std::string temp_path(const char* name) {
    return "/tmp/swerve-fuzz-settings-" + std::to_string(::getpid()) + "-" + name;
}
void write(const std::string& path, const char* data, size_t size) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = temp_path("settings.json"), local = temp_path("settings.local.json");
    eng::Log::set_console(false);
    const char* text = reinterpret_cast<const char*>(data);
    size_t cut = 0;
    while (cut < size && text[cut] != '\0') ++cut;
    write(base, text, cut);
    if (cut < size) write(local, text + cut + 1, size - cut - 1);
    else std::remove(local.c_str());
    std::string error;
    if (eng::Settings::load(base, local, &error)) {
        const auto& root = eng::Settings::root();
        if (root.contains("sdk")) (void)root["sdk"].get<sdk::Settings>();
        (void)eng::Settings::text("deployment.ADMOB_APPID", "");
        (void)eng::Settings::number("sdk.ads.fill_rate", 0);
    }
    eng::Log::clear();
    return 0;
}
