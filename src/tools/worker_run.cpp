/*
 * Drives one bot game frame by frame in a forked process, which reports through a pipe and its
 * exit code.
 */
#include "tools/worker_run.h"

#include "tools/worker_pool.h"

#include <unistd.h>

#include <cstdio>

namespace swerve {

void worker_run(const Options& o, const AutopilotOptions& pilot, long limit, int fd,
                const std::function<void(Game& game)>& after_frame,
                const std::function<std::string(Game& game, const Autopilot& bot, long frames)>& answer) {
    int rc = 0;
    {
        // The inner block destroys the game and the bot before _exit, which runs no destructors.
        Game game(o);
        std::string error;
        if (!game.start(&error)) {
            std::fprintf(stderr, "swerve: %s\n", error.c_str());
            std::fflush(stderr);
            _exit(1);
        }
        std::FILE* quiet = std::fopen("/dev/null", "w");
        Autopilot bot(game, pilot, o.seed, quiet ? quiet : stderr);
        long frame = 0;
        // A limit of 0 plays no frame; a limit of 2 stops with frame at 2 at the latest, and that
        // count goes to `answer`.
        for (; !game.quit_requested() && !(limit >= 0 && frame >= limit) && !bot.done(); ++frame) {
            bot.before_frame();
            game.frame(o.frame_seconds);
            bot.after_frame();
            if (after_frame) after_frame(game);
        }
        if (!write_all(fd, answer(game, bot, frame) + "\n")) rc = 1;
        game.quit();
        if (quiet) std::fclose(quiet);
    }
    // _exit does not flush stdio buffers, so log lines still held there would be lost.
    std::fflush(stderr);
    _exit(rc);
}

} // namespace swerve
