/*
 * Carries one run of the game from start-up to quit, with or without a window. Start-up goes from
 * log and settings to the locked data folder, the preference store and at last the scene, each
 * step relying on the ones before. A frame then advances the scene first and lets the overlays,
 * sound cues, vibration and mixer read what it left, and a requested scene change waits until the
 * frame's end. Quitting tells the scene and finishes the sound file. Dumps and the script commands
 * at the bottom look at or drive the same state from outside.
 */
#include "app/game.h"

#include "app/script.h"
#include "app/front_end.h"
#include "engine/camera.h"
#include "engine/component.h"
#include "engine/files.h"
#include "engine/scratch.h"
#ifndef SWERVE_HEADLESS_ONLY
#include "platform/offscreen.h"
#endif
#include "engine/input.h"
#include "engine/log.h"
#include "engine/physics_world.h"
#include "engine/random.h"
#include "engine/rigidbody2d.h"
#include "engine/settings.h"
#include "engine/ui_system.h"
#include "flow/HowToPlay.h"
#include "sdk/sdk.h"
#include "values/Util_GlobalValues.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace swerve {
namespace {

// A static inside a function, because sections are added by static initialisers, possibly in other
// source files. It is built on first use, whatever order those run in.
std::vector<std::pair<std::string, DumpSection>>& sections() {
    static std::vector<std::pair<std::string, DumpSection>> s;
    return s;
}

// Appends the object and then its children, depth first, to one flat array; the path shows the
// nesting. Inactive objects are written too, with active false.
void dump_object(const eng::Object* o, nlohmann::json& out) {
    eng::SaveContext save;
    nlohmann::json j;
    j["path"] = o->path();
    j["tag"] = o->tag();
    j["layer"] = o->layer();
    j["active"] = o->active_in_hierarchy();
    eng::Vec3 p = o->position(), r = o->rotation(), s = o->lossy_scale();
    j["position"] = {p.x, p.y, p.z};
    j["rotation"] = {r.x, r.y, r.z};
    j["scale"] = {s.x, s.y, s.z};
    if (auto* rb = o->get_component<eng::Rigidbody2D>()) {
        // The body as the physics world has it, which the object follows only after a step.
        eng::Vec2 bp = rb->position(), bv = rb->velocity();
        // A braced list of pairs that start with a string becomes a JSON object, while a list of
        // plain numbers, like the positions, becomes an array.
        j["body"] = {{"position", {bp.x, bp.y}}, {"rotation", rb->rotation()}, {"velocity", {bv.x, bv.y}}};
    }
    nlohmann::json comps = nlohmann::json::array();
    for (auto& c : o->components()) {
        nlohmann::json fields = nlohmann::json::object();
        // fields[f.name] creates the entry as null before the field's writer fills it in.
        for (auto& f : c->type().fields) f.write(*c, save, fields[f.name]);
        comps.push_back({{"type", c->type().name}, {"enabled", c->enabled()}, {"fields", fields}});
    }
    j["components"] = comps;
    out.push_back(j);
    for (int i = 0; i < o->child_count(); ++i) dump_object(o->child(i), out);
}

} // namespace

// Sections are called in the order they were added. One that reuses a key replaces the earlier
// result in the dump.
void add_dump_section(const std::string& key, DumpSection fn) { sections().push_back({key, std::move(fn)}); }

// Whole numbers are written without a fraction: 500.0 gives 500, while 0.5 stays 0.5. The 9e15
// bound lies just under 2^53, below which a double holds whole numbers exactly, and it keeps the
// cast within int64_t. Infinity and NaN go through unchanged, and the JSON library prints them as
// null.
nlohmann::json figure_json(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
    return v;
}

namespace {
// The global values, as {"Key": {"type": "Int", "value": 500}}.
[[maybe_unused]] const bool values_section = [] {
    add_dump_section("values", [](Game&) {
        nlohmann::json out = nlohmann::json::object();
        for (auto& [key, entry] : Util_GlobalValues::gValues) {
            nlohmann::json v;
            const GValue& g = entry.value;
            // The empty value is sorted out before the typed reads. Kinds without a branch of
            // their own end up as text.
            if (!g) v = nullptr;
            else if (auto* i = Util_GlobalValues::As_Int(g)) v = *i;
            else if (auto* f = Util_GlobalValues::As_Float(g)) v = *f;
            else if (auto* t = Util_GlobalValues::As_Text(g)) v = *t;
            else if (auto* b = Util_GlobalValues::As_Bool(g)) v = *b;
            else if (auto* c = Util_GlobalValues::As_Color(g)) v = {c->r, c->g, c->b, c->a};
            else v = Util_GlobalValues::To_Text(g);
            // The type comes from the entry and not from the value it holds, so an empty value
            // still shows what it was declared as. The enum's number is the index into its table
            // of names.
            out[key] = {{"type", eng::EnumNames<Util_GlobalValues::ValueType>::names[static_cast<size_t>(entry.type)]},
                        {"value", v},
                        {"writes", entry.writes}};
        }
        return out;
    });
    return true;
}();
} // namespace

// Sets up the two scene callbacks and does no more; files are opened from start() on. The second
// one holds `this`, so the Game must stay at its address while scenes can be asked for.
Game::Game(Options o) : options_(std::move(o)) {
    // A scene the level swaps to gets what the first one got before it loaded.
    scenes_.prepare = [](eng::Scene& s) {
        s.ensure_system<eng::PhysicsWorld>();
        s.ensure_system<eng::Input>();
        sdk::attach(s.main_queue()); // SDK events reach the new scene's frame loop
    };
    // A request names the scene's file absolutely or in the game's data.
    scenes_.path_of = [this](const std::string& next) {
        // Without a data root, the folder two levels above the scene file serves: for
        // /g/scenes/gameplay.json that is /g, and a request for scenes/b.json then gives
        // /g/scenes/b.json.
        std::string root = options_.data_root.empty()
                               ? std::filesystem::path(options_.scene_file).parent_path().parent_path().string()
                               : options_.data_root;
        return next.front() == '/' ? next : (std::filesystem::path(root) / next).string();
    };
}

// Closing the scenes by hand puts it before sdk::shutdown(); left to the member's own destructor
// it would come after. quit() is not called from here.
Game::~Game() {
    scenes_.close();
    sdk::shutdown();
}

// Returns false with *error at the first step that fails, leaving the earlier steps done. The seed
// is set before the hooks and the scene load, so that random numbers drawn there follow it too.
bool Game::start(std::string* error) {
    scenes_.scene().make_current();
    eng::Random::seed(options_.seed);
    if (!options_.log_file.empty() && !eng::Log::open_file(options_.log_file)) {
        *error = options_.log_file + ": cannot open the log file";
        return false;
    }
    // The local settings sit beside the main file: conf/settings.json is paired with
    // conf/settings.local.json. A name without a dot is kept whole, since substr then takes
    // everything.
    if (!eng::Settings::load(options_.settings_file, options_.settings_file.substr(0, options_.settings_file.rfind('.')) + ".local.json",
                             error))
        return false;
    // The folder has to exist before the lock in it can be taken, and the lock comes before the
    // sweep and the store, which change or read the folder's files.
    if (!eng::make_private_dir(options_.data_dir, error) || !lock_.acquire(options_.data_dir, error)) return false;
    // The folder may be a link the user made; what it names is tightened when it is ours.
    std::string why;
    // Failing to tighten the folder's access is a warning and does not stop the start.
    if (!eng::tighten_data_dir(options_.data_dir, &why)) eng::Log::warning(why);
    // What a killed run left (a replay's scratch copy, a file cut off while written) goes now.
    if (int n = eng::sweep_leftovers(options_.data_dir))
        eng::Log::info("removed " + std::to_string(n) + " leftovers of an earlier run from " + options_.data_dir);
    // A store that cannot be read or written is no reason to refuse to play: the store has logged why
    // (the player's notice), keeps the file as it is, and the game goes on.
    prefs_.open(options_.data_dir);
    // Connected before the hooks and the scene load, so that global values they use already have
    // the store behind them.
    Util_GlobalValues::Set_Store(&prefs_);
    // Engine services exist before the scene loads, so that their settings are checked with it.
    scenes_.scene().ensure_system<eng::PhysicsWorld>();
    scenes_.scene().ensure_system<eng::Input>();
    // Hooks find settings, store and engine services ready, but run before the scene file is
    // loaded and so cannot look up its objects.
    for (auto& hook : start_hooks()) hook(*this);
    // Set before the load, so that objects made from the scene file already see the choice.
    HowToPlay::onFirstStart = options_.tutorial;
    if (!scenes_.scene().load_file(options_.scene_file, error)) return false;
    // Zero or less leaves the screen unset; apply_screen() then does nothing and the scene keeps
    // its own sizes.
    if (options_.screen_height > 0) set_screen_height(options_.screen_height);
    return true;
}

std::vector<std::function<void(Game&)>>& Game::start_hooks() {
    static std::vector<std::function<void(Game&)>> h;
    return h;
}

// Scales the window's shape to the fixed canvas width, so a window twice as tall as wide asks for
// 2 * kScreenWidth, before the limits apply. A wide window comes out too low and is raised to the
// minimum. Empty sizes are caught first, since width is the divisor.
int Game::screen_height_for(int width, int height) {
    if (width <= 0 || height <= 0) return kMinScreenHeight;
    double h = static_cast<double>(kScreenWidth) * height / width;
    return static_cast<int>(std::lround(std::clamp(h, double(kMinScreenHeight), double(kMaxScreenHeight))));
}

// From this call on the size belongs to the game and not to one scene: screen_set_ stays true, and
// frame() hands the height to each scene that follows.
void Game::set_screen_height(int height) {
    screen_height_ = std::clamp(height, kMinScreenHeight, kMaxScreenHeight);
    screen_set_ = true;
    apply_screen();
}

void Game::apply_screen() {
    if (!screen_set_) return;
    scenes_.scene().ensure_system<eng::UISystem>().set_screen_size({float(kScreenWidth), float(screen_height_)});
    eng::Camera::set_pixel_size_of(&scenes_.scene(), kScreenWidth, screen_height_);
}

// A negative dt asks for the fixed frame length from the options; zero is taken as it is. The
// value chosen here also sets how much sound is rendered below, so picture and sound advance by
// the same time.
void Game::frame(float dt) {
    if (dt < 0) dt = options_.frame_seconds;
    apply_screen(); // a scene loaded since the last frame starts at its own sizes
    // The frame's own timings are for the debug read-out: while it is hidden, no clock is read for them.
    bool timed = overlays_.debug();
    scenes_.scene().time_physics = timed;
    auto t0 = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    scenes_.scene().frame(dt);
    double ms = timed ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() : 0.0;
    overlays_.update(*this, ms, timed ? scenes_.scene().physics_seconds() * 1000.0 : 0.0);
    // Runs without a mixer too, and is told whether there is one. It has to come before
    // set_levels(), which reads the levels it works out.
    cues_.update(scenes_.scene(), mixer_ != nullptr);
    haptics_.update(scenes_.scene());
    if (mixer_) {
        mixer_->set_levels(cues_.music_level(), cues_.effects_level(), cues_.duck());
        mixer_->sync(scenes_.scene());
        if (wav_.is_open()) {
            // sync() has just refreshed the list of clip starts, so it is copied here, ahead of
            // the rendering. A start at 4800 of a clip named x adds the line "4800 x".
            for (int i = 0; i < mixer_->start_count(); ++i) {
                const plat::AudioMixer::Start& st = mixer_->starts()[i];
                wav_cues_ += std::to_string(st.frame) + ' ' + mixer_->clips()[static_cast<size_t>(st.clip)].name + '\n';
            }
            mixer_->render_frame_seconds(dt, wav_);
        }
    }
    // A scene the frame asked for takes this one's place before the next frame, on the same screen.
    if (scenes_.swap_if_requested()) apply_screen();
}

// The flag goes up before the scene is told, so a second call, even one made from inside
// application_quit(), returns at once. The flush follows so that lines logged by the scene as it
// quits are included.
void Game::quit() {
    if (quitted_) return;
    quitted_ = true;
    scenes_.scene().application_quit();
    eng::Log::flush();
    if (wav_.is_open()) {
        if (!wav_.close()) eng::Log::error("the sound file could not be finished");
        std::string error;
        // The cues were gathered in memory during the run and are written once, here. A failure is
        // logged, and quitting goes on.
        if (!eng::write_file_atomically(cue_list_path(options_.audio_out_file), wav_cues_, &error))
            eng::Log::error("the sound file's cue list could not be written: " + error);
    }
}

// run.wav gives run.cues. A sound file itself named run.cues gives run.cues.cues, so the list does
// not overwrite the sound.
std::string cue_list_path(const std::string& wav_path) {
    std::filesystem::path p(wav_path);
    if (p.extension() == ".cues") return wav_path + ".cues";
    return p.replace_extension(".cues").string();
}

// Made on first request; until then frame() skips mixing altogether. `when` counts on that first
// call alone, as later calls get the existing mixer whatever they pass.
plat::AudioMixer& Game::audio(plat::AudioMixer::Synthesis when) {
    if (!mixer_) mixer_ = std::make_unique<plat::AudioMixer>(plat::SoundSynth::kSampleRate, when);
    return *mixer_;
}

// audio() is called for the rate, which creates the mixer if there was none, even when the file
// then cannot be opened.
bool Game::open_audio_out(const std::string& path, std::string* error) {
    if (!wav_.open(path, audio().output_rate())) {
        *error = path + ": cannot write the sound";
        return false;
    }
    return true;
}

#ifdef SWERVE_HEADLESS_ONLY
// Kept with the same signature in the headless build so that the screenshot command still links;
// there it reports this error.
bool Game::screenshot(const std::string& path, std::string* error) {
    *error = path + ": this program draws nothing; screenshots are taken by 'swerve'";
    return false;
}
#else
bool Game::screenshot(const std::string& path, std::string* error) {
    // One canvas for the whole run: its fonts and glyphs are kept between pictures.
    static std::unique_ptr<plat::Offscreen> canvas;
    // The height can change between pictures but the width is constant, so height alone decides
    // whether the canvas is rebuilt. If making one fails, the pointer stays null and the next call
    // tries again.
    if (canvas && canvas->draw().height() != screen_height_) canvas.reset();
    if (!canvas && !(canvas = plat::Offscreen::make(kScreenWidth, screen_height_, error))) return false;
    eng::DrawList list;
    // The window's own painting routine is used, so a picture contains the overlays as well as the
    // scene.
    paint_frame(canvas->draw(), list, *this);
    return canvas->save_png(path, error);
}
#endif

// Reads the flag that FrontEnd::close() sets in the current scene. It just reports; leaving the
// loop is up to the caller.
bool Game::quit_requested() const { return scenes_.scene().time().quit_requested; }

// Sections take a Game& because they are shared callbacks, hence the const_cast. They run before
// prefs, store, log and objects are filled in, so a section using one of those keys is
// overwritten, and lines that sections log still appear in the dump.
nlohmann::json Game::dump() const {
    nlohmann::json d;
    d["frames"] = scenes_.scene().time().frame_count;
    d["time"] = scenes_.scene().time().time;
    for (auto& [key, fn] : sections()) d[key] = fn(const_cast<Game&>(*this));
    nlohmann::json prefs = nlohmann::json::object();
    // Values written but not yet committed are left out.
    for (auto& e : prefs_.committed_entries()) {
        switch (e.kind) {
        case eng::PrefEntry::Kind::Int: prefs[e.key] = e.i; break;
        case eng::PrefEntry::Kind::Float: prefs[e.key] = e.f; break;
        case eng::PrefEntry::Kind::String: prefs[e.key] = e.s; break;
        }
    }
    d["prefs"] = prefs;
    d["store"] = {{"loaded", prefs_.loaded()}, {"notice", prefs_.notice()}};
    eng::Log::flush();
    nlohmann::json log = nlohmann::json::array();
    for (auto& l : eng::Log::lines()) log.push_back({{"level", eng::log_level_name(l.level)}, {"text", l.text}});
    d["log"] = log;
    nlohmann::json objects = nlohmann::json::array();
    for (auto& r : scenes_.scene().roots()) dump_object(r.get(), objects);
    d["objects"] = objects;
    return d;
}

bool Game::write_dump(const std::string& path, std::string* error) const {
    std::string text = dump().dump(1) + "\n";
    if (path == "-") {
        // fwrite may do no more than fill a buffer, so a full disk or a closed pipe can first show
        // in fflush; both results are checked.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            *error = "cannot write the dump to standard output";
            return false;
        }
        return true;
    }
    return eng::write_file_atomically(path, text, error);
}

// ---------------------------------------------------------------- built-in script commands

namespace {

// Accepts a literal of the int kind and refuses other kinds, such as texts and bools. `out` is
// left untouched on failure.
bool parse_int(const std::string& w, int& out) {
    eng::Arg a;
    if (!parse_literal(w, a) || !std::holds_alternative<int>(a)) return false;
    out = std::get<int>(a);
    return true;
}

[[maybe_unused]] const bool registered = [] {
    ScriptCommands::add("frames", "frames N", [](ScriptContext& c) {
        int n = 0;
        // The word count is tested first, so that words[1] exists. The limit is counted at 60
        // frames a second, whatever frame length the run uses.
        if (c.line.words.size() != 2 || !parse_int(c.line.words[1], n) || n < 0 || n > kMaxScriptSeconds * 60) {
            c.error = "expected a whole number of frames, 0 to " + std::to_string(static_cast<long>(kMaxScriptSeconds * 60));
            return;
        }
        // Nothing runs here: the command leaves a count for the script's runner to work off.
        c.frames_to_run = n;
    });
    ScriptCommands::add("wait", "wait SECONDS", [](ScriptContext& c) {
        auto s = c.line.words.size() == 2 ? parse_seconds(c.line.words[1]) : std::nullopt;
        if (!s) {
            c.error = "expected seconds, 0 to " + std::to_string(static_cast<long>(kMaxScriptSeconds));
            return;
        }
        // frames_in() can exceed what an int holds, so the count is capped before the cast.
        c.frames_to_run = static_cast<int>(std::min<long>(c.game.frames_in(*s), INT_MAX));
    });
    ScriptCommands::add("call", "call OBJECT-PATH COMPONENT OPERATION [ARG]", [](ScriptContext& c) {
        auto& w = c.line.words;
        if (w.size() != 4 && w.size() != 5) {
            c.error = "wrong number of words";
            return;
        }
        eng::Object* o = find_object(c, w[1]);
        if (!o) return;
        // `receiver` and `type` must change together: the operation gets an untyped pointer, and
        // the type is what says how to read it. The word Object picks the object itself instead of
        // one of its components.
        void* receiver = o;
        const eng::TypeInfo* type = &eng::Registry::get().object_type();
        if (w[2] != "Object") {
            eng::Component* comp = o->get_component(w[2]);
            if (!comp) {
                c.error = "'" + w[1] + "' has no component " + w[2];
                return;
            }
            receiver = comp;
            type = &comp->type();
        }
        // Without a fifth word this stays as default-constructed, and its kind still takes part in
        // the lookup below.
        eng::Arg arg;
        if (w.size() == 5 && !parse_literal(w[4], arg)) {
            c.error = "bad argument '" + w[4] + "' (an integer, a float, a \"text\" or true/false)";
            return;
        }
        // The lookup gets the argument's kind along with the name. The operation found may still
        // take another kind, so the argument is converted next, or refused with both kinds named.
        const eng::OpInfo* op = type->find_op(w[3], eng::arg_kind_of(arg));
        if (!op) {
            c.error = w[2] + " has no operation '" + w[3] + "'";
            return;
        }
        eng::Arg converted;
        if (!eng::convert_arg(arg, op->arg, converted)) {
            c.error = "operation '" + op->name + "' takes " + eng::arg_kind_name(op->arg) + ", got " +
                      eng::arg_kind_name(eng::arg_kind_of(arg));
            return;
        }
        op->call(receiver, converted);
    });
    ScriptCommands::add("dump", "dump FILE", [](ScriptContext& c) {
        if (c.line.words.size() != 2) {
            c.error = "expected a file name";
            return;
        }
        std::string err;
        if (!c.game.write_dump(c.line.words[1], &err)) c.error = err;
    });
    ScriptCommands::add("quit", "quit", [](ScriptContext& c) { c.quit = true; });
    ScriptCommands::add("screenshot", "screenshot FILE", [](ScriptContext& c) {
        if (c.line.words.size() != 2) {
            c.error = "expected a file name";
            return;
        }
        std::string err;
        if (!c.game.screenshot(c.line.words[1], &err)) c.error = err;
    });
    return true;
}();

} // namespace

} // namespace swerve
