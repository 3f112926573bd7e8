// Replays: a run written down as what went into it (seed, build, the settings and player data it began
// with, every input at the frame it came in, each frame's length where it was not the usual one) and
// a hash of the game's state every second. Playing one feeds the same inputs through the same entry
// points and compares the hashes, so a replay that plays out differently says where.
//
// The file is text, one record a line, ending with a checksum of everything before it:
//   swerve-replay 3            the format; another number is refused
//   build 0.1.0                the build that recorded it; another build is refused
//   seed 1 / frame 0x1.111112p-6 / scene scenes/gameplay.json
//   settings "<json text>" / local "<json text>" / [daily DAY] / [sound 1] / [tutorial 1] / prefs {...}
//   parts name name ...
//   i FRAME KIND ID X Y "TEXT"   an input, before frame FRAME (counted from 0)
//   d FRAME DT                   a frame whose length was not the usual one
//   a FRAME KIND OK ["TYPE" AMOUNT]  an SDK's answer that the game took in frame FRAME (signin, reward,
//                                rewardready, interready); a replay gives these instead of the stand-ins'
//   [today DAY]                  the day the game took for today (format 3)
//   [line DAY SCORE STEP X,Y X,Y ...]  the day's best daily attempt, its car's line for the ghost (format 3)
//   (format 1 had no answers, format 2 no day: they are read only to be re-recorded)
//   h FRAME TOTAL P P ...        the state hash after FRAME frames, then a short hash per part
//   end FRAMES CHECKSUM
#pragma once

#include "engine/input_tape.h"
#include "engine/scratch.h"
#include "services/sdk_answers.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace swerve {

class Game;
struct Options;

inline constexpr int kReplayFormat = 3;

// The build version a recording names (only the same build plays it bit-exact).
std::string replay_build();

struct ReplayInput {
    long frame = 0;
    eng::TapeEvent event;
};

struct ReplayAnswer {
    long frame = 0;
    services::SdkAnswer answer;
};

struct ReplayCheck {
    long frame = 0;
    uint64_t total = 0;
    std::vector<uint16_t> parts; // one per name in Replay::parts
};

struct Replay {
    int format = kReplayFormat;
    std::string build;
    uint64_t seed = 1;
    float frame_seconds = 1.0f / 60.0f;
    std::string scene;          // relative to the game's data folder when it lies there
    std::string settings;       // the deployment settings' text
    std::string settings_local; // the local override's text; empty when there was none
    std::string daily; // the daily challenge's day, when the run was one
    std::string today; // the day the game took for today (format 3 on): the daily road and reward
    // The line of the day's best daily attempt (format 3 on), for its ghost: the day, the score and the
    // car's x, y every step seconds from the attempt's start. Empty when the run kept none.
    std::string line_day;
    float line_score = 0;
    float line_step = 0;
    std::vector<std::pair<float, float>> line;
    bool sound = false; // the run had its sound on (the window): the sound cues' sources are part of it
    bool tutorial = false; // a first start there made the first run the lesson (the window's, --tutorial)
    nlohmann::json prefs = nlohmann::json::object(); // the player's saved data when the run began
    std::vector<std::string> parts;
    std::vector<ReplayInput> inputs;
    std::vector<std::pair<long, float>> frame_lengths; // (frame, dt) where dt was not frame_seconds
    std::vector<ReplayAnswer> answers; // in the order the game took them
    std::vector<ReplayCheck> checks;
    long frames = 0;
};

// The bounds a replay's figures keep: the command line's frame range and frame lengths.
inline constexpr long kMaxReplayFrames = 2147483647;
inline constexpr double kMinFrameSeconds = 0.001, kMaxFrameSeconds = 1;

std::string replay_text(const Replay& r);
// What is wrong with a replay's figures, "" when nothing: an end frame or frame length outside the
// command line's ranges, records out of order or past the end, no state checks at all.
std::string replay_problem(const Replay& r);
// False with *error saying what is wrong: damaged, cut short, another format or another build (unless
// `any_build`: re-recording a replay on purpose after a change of version, which also reads format 1).
bool parse_replay(const std::string& text, Replay& out, std::string* error, bool any_build = false);
bool save_replay(const std::string& path, const Replay& r, std::string* error, unsigned mode = 0644);
bool load_replay(const std::string& path, Replay& out, std::string* error, bool any_build = false);

// The state a replay compares: the state dump's sections (the log, the bot's books, the paths of this
// install and the SDK stand-ins' own state left out) and the objects grouped by the first two names of
// their paths.
std::vector<std::string> state_parts(const nlohmann::json& dump);
ReplayCheck state_check(const nlohmann::json& dump, const std::vector<std::string>& parts, long frame);
// What two checks of the same frame disagree on, for a message ("" when they agree).
std::string check_difference(const ReplayCheck& want, const ReplayCheck& got, const std::vector<std::string>& parts);

// `--record FILE`: listens to the input entry points and the SDKs' answers, and hashes the state once a
// second.
class ReplayRecorder final : public eng::InputTape, public services::SdkAnswerTape {
public:
    explicit ReplayRecorder(std::string path);
    ~ReplayRecorder() override;
    ReplayRecorder(const ReplayRecorder&) = delete;
    ReplayRecorder& operator=(const ReplayRecorder&) = delete;

    // Before Game::start: takes the seed, settings and scene from the options and listens from now on.
    // Without `every_second`, the state is hashed only where the file is written.
    bool begin(const Options& o, const std::string& daily, std::string* error, bool every_second = true);
    void record(const eng::TapeEvent& e) override;
    void answered(const services::SdkAnswer& a) override;
    void after_frame(Game& game, float dt);
    // Writes the file (a last hash at the final frame first). False with *error.
    bool finish(Game& game, std::string* error);
    // Writes the run so far to `path`, ending at this frame with its hash, and records on. False with *error.
    // `mode`: the file's permission bits from its first byte (0600 for what is kept in the player's folder).
    bool save_copy(Game& game, const std::string& path, std::string* error, unsigned mode = 0644);
    // The day's best daily attempt's line, written into the recording from now on (empty: none).
    void set_line(const std::string& day, float score, float step, std::vector<std::pair<float, float>> line) {
        replay_.line_day = day;
        replay_.line_score = score;
        replay_.line_step = step;
        replay_.line = std::move(line);
    }

private:
    std::string path_;
    Replay replay_;
    long frame_ = 0;
    long every_ = 60;
};

// `--replay FILE`: sets the run up as recorded, feeds the inputs and the SDKs' answers and checks the
// hashes.
class ReplayPlayer final : public services::SdkAnswerSource {
public:
    ~ReplayPlayer() override;
    bool load(const std::string& path, std::string* error, bool any_build = false);
    // The recorded seed, frame length, scene and settings, and a scratch data folder of its own under
    // `o.data_dir` holding the recorded player data, so a replay never touches the player's own.
    bool prepare(Options& o, std::string* error);
    // Feeds the inputs due before frame `frame`, posts the sign-ins and rewards the game took in it (so
    // they are carried out where the SDKs' answers were), and gives that frame's length.
    float before_frame(Game& game, long frame);
    // The recorded answer to the game's next question of this kind.
    bool ready(services::SdkAnswerKind kind, bool live) override;
    // Compares the hash due after `frames` frames; false at the first mismatch (see mismatch()).
    bool after_frame(Game& game, long frames);
    bool done(long frames) const { return frames >= replay_.frames; }
    const std::string& mismatch() const { return mismatch_; }
    size_t checks_passed() const { return passed_; }
    const Replay& replay() const { return replay_; }
    void cleanup(); // removes the scratch folder (the destructor does too)

private:
    Replay replay_;
    size_t next_input_ = 0, next_length_ = 0, next_check_ = 0, passed_ = 0, next_answer_ = 0;
    size_t next_ready_[4] = {0, 0, 0, 0}; // per kind: where the next question's answer is looked for
    long frame_ = 0;
    bool said_short_ = false;
    std::string mismatch_;
    eng::ScratchPath scratch_; // removed on every way out, a fatal signal included
};

} // namespace swerve
