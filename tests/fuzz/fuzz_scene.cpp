// libFuzzer target: a scene file, as the game reads one (the JSON limits, then the loader with every
// component type of the game registered), followed by a few frames of what it built.
#include "engine/json_file.h"
#include "engine/log.h"
#include "engine/scene.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        eng::Log::set_console(false);
        return true;
    }();
    (void)quiet;
    nlohmann::json doc;
    std::string error;
    if (!eng::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json", doc, &error))
        return 0;
    eng::Scene scene;
    scene.make_current();
    // Includes resolve beside the label: the level's own files, so a seed can pull the real level in.
    if (scene.load_json(doc, SWERVE_DATA_DIR "/scenes/fuzz.json", &error))
        for (int i = 0; i < 3; ++i) scene.frame(1.0f / 60.0f);
    eng::Log::clear();
    return 0;
}
