// The game session that the runner drives: scene, preference store, settings, frame clock.
#pragma once

#include "app/overlays.h"
#include "app/haptic_cues.h"
#include "app/sound_cues.h"
#include "engine/dir_lock.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/scene_host.h"
#include "platform/audio_mixer.h"
#include "platform/wav_writer.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace swerve {

struct Options {
    bool headless = false;
    std::string scene_file;
    std::string data_root; // the game's own data (scenes, art); empty: the folder above the scene's
    std::string data_dir;  // the player's data; the game takes it for itself (see DirLock)
    std::string settings_file;
    std::string log_file;
    uint64_t seed = 1;
    int frames = -1;
    double seconds = -1;
    std::string script_file;
    std::string dump_file; // "-": standard output
    std::string screenshot_file;
    std::string audio_out_file; // what the mixer plays, as a WAV file
    bool real_clock = false; // the window's: the SDK stand-ins answer on the wall clock
    // A first start makes the first run a lesson (HowToPlay): the window's and the browser's always,
    // a headless run's with --tutorial only, so that the bot's figures and recorded runs stay as they were.
    bool tutorial = false;
    float frame_seconds = 1.0f / 60.0f; // seconds of unscaled time a frame; other rates find rate-bound faults
    int screen_height = 0; // a headless run laid out for a taller screen (Game::set_screen_height); 0: as the scene says
};

class Game {
public:
    explicit Game(Options o);
    ~Game();
    // Opens the store, reads settings, loads the scene. False with *error when the run cannot start.
    bool start(std::string* error);
    void frame(float dt = -1); // one frame of `dt` unscaled seconds (default: options().frame_seconds)
    Overlays& overlays() { return overlays_; }
    // The sound: made on first use (the window, `--audio-out`); null in a silent headless run.
    // The mixer, made on first use; `when` says when its clips are synthesised (at that first use only).
    plat::AudioMixer& audio(plat::AudioMixer::Synthesis when = plat::AudioMixer::Synthesis::Now);
    HapticCues& haptics() { return haptics_; }
    bool has_audio() const { return mixer_ != nullptr; }
    // Starts writing what the mixer plays to a WAV file, frame by frame; false with *error. When the
    // game quits, the file's cue list (cue_list_path) says when each sound started.
    bool open_audio_out(const std::string& path, std::string* error);
    // Draws the current frame as the player sees it into a PNG of the screen's size.
    bool screenshot(const std::string& path, std::string* error);
    // The screen the game is laid out for: 1080 pixels wide, 1920 (9:16) to 2520 (9:21) high. A taller
    // screen shows more road ahead and behind at the same width, and the UI spreads to its edges.
    static constexpr int kScreenWidth = 1080, kMinScreenHeight = 1920, kMaxScreenHeight = 2520;
    // The height for a window or page of this shape, within the limits above.
    static int screen_height_for(int width, int height);
    void set_screen_height(int height);
    int screen_height() const { return screen_height_; }
    void quit();  // the application quitting: every component hears it, the manager commits
    eng::Scene& scene() { return scenes_.scene(); }
    eng::PrefStore& prefs() { return prefs_; }
    const Options& options() const { return options_; }
    bool quit_requested() const;
    nlohmann::json dump() const; // the state dump
    bool write_dump(const std::string& path, std::string* error) const; // "-": standard output

    float frame_seconds() const { return options_.frame_seconds; }
    // Whole frames in this many seconds (nearest).
    long frames_in(double seconds) const { return std::lround(seconds / options_.frame_seconds); }
    // Run once the store and settings are ready and before the scene loads (services set up here).
    static std::vector<std::function<void(Game&)>>& start_hooks();

private:
    Options options_;
    eng::DirLock lock_;
    eng::PrefStore prefs_;
    eng::SceneHost scenes_;
    bool quitted_ = false;
    int screen_height_ = kMinScreenHeight;
    bool screen_set_ = false; // the scene's own sizes hold until a screen is set
    void apply_screen();
    Overlays overlays_;
    std::unique_ptr<plat::AudioMixer> mixer_;
    SoundCues cues_;
    HapticCues haptics_;
    plat::WavWriter wav_;
    std::string wav_cues_; // each sound started, as the lines of the sound file's cue list
};

// Extra keys of a state dump, added by the parts of the game that own them ("values", "ads", ...).
using DumpSection = std::function<nlohmann::json(Game&)>;
// A figure for a dump: whole numbers (counts) as JSON integers, anything else as a float.
nlohmann::json figure_json(double v);
void add_dump_section(const std::string& key, DumpSection fn);

// Where `--audio-out FILE.wav` lists the sounds it holds: FILE.cues, one line per sound as it starts,
// the output frame (48,000 a second) and the clip's name. Written when the game quits.
std::string cue_list_path(const std::string& wav_path);

} // namespace swerve
