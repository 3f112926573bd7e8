// libFuzzer target: a script file as the script reader takes it, and every word of it through the
// literal, number and seconds parsers the commands use.
#include "app/script.h"
#include "engine/log.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/swerve-fuzz-script-" + std::to_string(::getpid()) + ".script";
    eng::Log::set_console(false);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    swerve::Script script;
    std::string error;
    (void)script.load(path, &error);
    // The words as the commands see them: split on blanks, quoted text kept whole.
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" \t\n", at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        eng::Arg a;
        (void)swerve::parse_literal(word, a);
        (void)swerve::parse_number(word);
        (void)swerve::parse_seconds(word);
        (void)swerve::parse_check_literal(word);
        at = end + 1;
    }
    eng::Log::clear();
    return 0;
}
