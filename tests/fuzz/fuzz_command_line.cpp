// libFuzzer target: the command line. The input is split into arguments at NUL bytes and newlines and
// read as argv is read; an outcome is a run, a help or version text, or one message with exit code 2
// (1 for a broken install), never a throw. Nothing is made on disk by reading the command line.
#include "app/command_line.h"
#include "engine/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    eng::Log::set_console(false);
    std::vector<std::string> args{"swerve"};
    std::string word;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == '\0' || c == '\n') {
            args.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    args.push_back(word);
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    swerve::CommandLine cl;
    swerve::ParseOutcome r = swerve::parse_command_line(static_cast<int>(args.size()), argv.data(), cl);
    if (!r.run && r.exit_code != 0 && r.error.empty()) std::abort(); // a refusal always says why
    if (r.run && cl.game.data_dir.empty()) std::abort();               // never the current folder by default
    eng::Log::clear();
    return 0;
}
