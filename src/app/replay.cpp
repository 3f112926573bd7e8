/*
 * Records a run of the game as text and plays it back, hashing the game's state on the way to find
 * where the two part. While recording, ReplayRecorder sits on the input and SDK answer tapes and
 * stamps what arrives with its frame count; replay_text writes the result, and parse_replay takes
 * it back once checksum and bounds hold. ReplayPlayer puts the recorded settings in a scratch
 * directory, then feeds inputs, answers and frame lengths in before_frame and compares state in
 * after_frame. Both reach the preferences through one start hook and two file-level pointers, so
 * begin or prepare must precede the game's start.
 */
#include "app/replay.h"

#include "app/game.h"
#include "app/version.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/ui_system.h"
#include "engine/input.h"
#include "flow/DailyRoad.h"
#include "flow/GameManager.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace swerve {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = eng::TapeEvent::Kind;

// Short names keep a minute of play to a few KB.
const std::map<Kind, std::string>& kind_names() {
    // These words are part of the file format, so changing one makes saved replays unreadable.
    // Each must stay distinct, because kind_of takes the first match, and a kind missing here
    // makes the at() in replay_text throw.
    static const std::map<Kind, std::string> names{
        {Kind::TouchDown, "td"},      {Kind::TouchMove, "tm"},      {Kind::TouchUp, "tu"},
        {Kind::KeyDown, "kd"},        {Kind::KeyUp, "ku"},          {Kind::ReleaseAll, "ra"},
        {Kind::UiPointerDown, "pd"},  {Kind::UiPointerUp, "pu"},    {Kind::UiQueueDown, "qd"},
        {Kind::UiQueueUp, "qu"},      {Kind::UiKeyDown, "yd"},      {Kind::UiKeyUp, "yu"},
        {Kind::UiQueueKeyDown, "qyd"}, {Kind::UiQueueKeyUp, "qyu"}, {Kind::UiPress, "p"},
        {Kind::UiPressDown, "ph"},    {Kind::UiPressUp, "pr"}};
    return names;
}

using Answer = services::SdkAnswerKind;

// Words for the answer records, read by the writer and by answer_of alike, so the two directions
// cannot drift apart. As with the input kinds, an answer missing here makes replay_text throw.
const std::map<Answer, std::string>& answer_names() {
    static const std::map<Answer, std::string> names{{Answer::SignIn, "signin"},
                                                     {Answer::Reward, "reward"},
                                                     {Answer::RewardReady, "rewardready"},
                                                     {Answer::InterstitialReady, "interready"}};
    return names;
}

// Searches the writer's own table backwards. On an unknown word it returns false and leaves out as
// it was, which parse_replay turns into an error for that line.
bool answer_of(const std::string& name, Answer& out) {
    for (auto& [k, n] : answer_names())
        if (n == name) {
            out = k;
            return true;
        }
    return false;
}

// Answers the game waits for (carried out from the main-thread queue), as against questions it asks.
bool arrives(Answer k) { return k == Answer::SignIn || k == Answer::Reward; }

// The reverse of kind_names by a plain search; out is written only when the word is known.
bool kind_of(const std::string& name, Kind& out) {
    for (auto& [k, n] : kind_names())
        if (n == name) {
            out = k;
            return true;
        }
    return false;
}

// FNV-1a over 64 bits. Passing an earlier result as h carries the hash on: hashing "ab" at once
// equals hashing "b" from the hash of "a". Empty input gives h back unchanged.
uint64_t fnv1a(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ull) {
    // Read as unsigned, so a byte above 127 is not sign-extended across the upper bits of the
    // hash.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The text form of the float figures in the file. The reader must use a float conversion to get
// the same bits back.
std::string number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v); // nine digits give every float back exactly
    return buf;
}

// Pads with leading zeros to sixteen digits, so 255 becomes 00000000000000ff. parse_replay refuses
// an end line whose sum has another width.
std::string hex64(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

// The dump without what differs between installs and between a run and its replay by design.
json comparable(const json& dump) {
    // Works on a copy, so the caller's dump keeps the sections dropped here. Whatever is erased
    // can differ between two runs without any check noticing.
    json d = dump;
    d.erase("log");       // messages, some naming paths
    d.erase("autopilot"); // the bot's books: a replay has no bot
    d.erase("query");
    // The SDK stand-ins' own state (their clocks, loads and threads) is theirs, not the game's: what of it
    // reached the game is in the replay's answers, and its effects are in the rest of the dump.
    d.erase("sdk");
    // Each section is tested with contains before it is indexed, because indexing a missing key
    // would insert a null and so change the hashed text.
    if (d.contains("services") && d["services"].is_object()) {
        json& s = d["services"];
        if (s.contains("Util_GooglePlayServices") && s["Util_GooglePlayServices"].is_object())
            s["Util_GooglePlayServices"].erase("isConnected"); // written on the SDK's thread
        if (s.contains("Util_FirebaseAnalytics") && s["Util_FirebaseAnalytics"].is_object())
            s["Util_FirebaseAnalytics"].erase("isReady");
    }
    return d;
}

// Groups an object under the first step of its path: "World/Car/Wheel" gives "objects:World". A
// path without a slash is taken whole.
std::string part_of_path(const std::string& path) { return "objects:" + path.substr(0, path.find('/')); }

// Gives every top-level section its own hash, with the objects split further by root, so a
// mismatch can name the area that changed. The result is a sorted map, which fixes the order in
// which state_parts lists names and state_check chains hashes.
std::map<std::string, uint64_t> part_hashes(const json& dump) {
    json d = comparable(dump);
    std::map<std::string, std::string> texts;
    for (auto it = d.begin(); it != d.end(); ++it)
        if (it.key() != "objects") texts[it.key()] = it.value().dump();
    // Objects under one root are joined in the dump's order, so a run that lists the same objects
    // in another order hashes differently. An object without a path falls into "objects:".
    if (d.contains("objects"))
        for (auto& o : d["objects"]) texts[part_of_path(o.value("path", std::string()))] += o.dump();
    std::map<std::string, uint64_t> out;
    for (auto& [k, t] : texts) out[k] = fnv1a(t);
    return out;
}


// The hook that gives a recording the player's data as the run began, and a replay the same data
// before its scene loads.
Replay* g_recording = nullptr;
// Neither pointer owns its replay. They point into a live recorder or player, which must clear
// them before it goes, since the hook that reads them stays registered.
const Replay* g_playing = nullptr;

// Playing comes before recording on purpose: when a replay is being recorded again both pointers
// are set, and the new recording must copy the preferences the old one has just put in.
void prefs_hook(Game& game) {
    eng::PrefStore& p = game.prefs();
    if (g_playing) {
        for (auto it = g_playing->prefs.begin(); it != g_playing->prefs.end(); ++it) {
            const json& v = it.value();
            // The one-letter key carries the type, so {"i": 3} is restored as an int and {"f":
            // 3.0} as a float. An entry with none of the three keys is passed over.
            if (v.contains("i")) p.set_int(it.key(), v["i"].get<int>());
            else if (v.contains("f")) p.set_float(it.key(), v["f"].get<float>());
            else if (v.contains("s")) p.set_string(it.key(), v["s"].get<std::string>());
        }
        // The recording branch below reads committed entries, so without this commit it would miss
        // the values just set.
        p.commit();
    }
    if (g_recording) {
        json prefs = json::object();
        for (auto& e : p.committed_entries()) {
            switch (e.kind) {
            case eng::PrefEntry::Kind::Int: prefs[e.key] = {{"i", e.i}}; break;
            case eng::PrefEntry::Kind::Float: prefs[e.key] = {{"f", e.f}}; break;
            case eng::PrefEntry::Kind::String: prefs[e.key] = {{"s", e.s}}; break;
            }
        }
        g_recording->prefs = prefs;
    }
}

// The hook list belongs to the process and nothing here takes the hook out again, so it is added
// once however many recorders and players there are. With both pointers null the hook does
// nothing.
void ensure_hook() {
    static bool added = false;
    if (added) return;
    added = true;
    Game::start_hooks().push_back(prefs_hook);
}

// The settings a recording copies; bounded as the game's own reading of them is.
std::string read_text(const std::string& path, bool* ok) {
    std::string text, error;
    *ok = eng::read_file_bounded(path, eng::kMaxSettingsBytes, &text, &error);
    return text;
}

} // namespace

// ---------------------------------------------------------------- the file

// Another build's replay may play differently for reasons that are no fault: refused up front.
std::string replay_build() { return build_version(); }

// Writes the header records, then the events, then the end line. The parts line has to come before
// the first check, because the parser compares each check's count with it. The event lists must
// already be in frame order; they are merged here, not sorted.
std::string replay_text(const Replay& r) {
    std::string t;
    t += "swerve-replay " + std::to_string(r.format) + "\n";
    t += "build " + r.build + "\n";
    t += "seed " + std::to_string(r.seed) + "\n";
    t += "frame " + number(r.frame_seconds) + "\n";
    // Written as JSON strings, so line breaks inside the settings are escaped and every record
    // stays on one line, which the line-by-line parser relies on.
    t += "scene " + json(r.scene).dump() + "\n";
    t += "settings " + json(r.settings).dump() + "\n";
    t += "local " + json(r.settings_local).dump() + "\n";
    if (!r.daily.empty()) t += "daily " + r.daily + "\n";
    if (!r.today.empty()) t += "today " + r.today + "\n";
    // The ghost line goes out as day, score, step and then x,y pairs: a point at 12.5 and -3
    // becomes "12.5,-3". The parser reads the fields in this same order.
    if (!r.line.empty()) {
        t += "line " + r.line_day + " " + number(r.line_score) + " " + number(r.line_step);
        for (auto& [x, y] : r.line) t += " " + number(x) + "," + number(y);
        t += "\n";
    }
    if (r.sound) t += "sound 1\n";
    if (r.tutorial) t += "tutorial 1\n";
    t += "prefs " + r.prefs.dump() + "\n";
    t += "parts";
    for (auto& p : r.parts) t += " " + p;
    t += "\n";
    // Inputs, frame lengths, answers and checks in frame order, so the file reads as the run went: at
    // one frame number the check (after that many frames) first, then the frame's length, its inputs
    // and the answers taken during it.
    size_t i = 0, d = 0, h = 0, a = 0;
    // A list that has run out reports LONG_MAX, so it loses to any list that still holds a record.
    auto frame_of = [&](int which) -> long {
        if (which == 0) return i < r.inputs.size() ? r.inputs[i].frame : LONG_MAX;
        if (which == 1) return d < r.frame_lengths.size() ? r.frame_lengths[d].first : LONG_MAX;
        if (which == 3) return a < r.answers.size() ? r.answers[a].frame : LONG_MAX;
        return h < r.checks.size() ? r.checks[h].frame : LONG_MAX;
    };
    while (i < r.inputs.size() || d < r.frame_lengths.size() || h < r.checks.size() || a < r.answers.size()) {
        long fi = frame_of(0), fd = frame_of(1), fh = frame_of(2), fa = frame_of(3);
        // Answers must be strictly earlier than all the others to go first, which puts them last
        // in a tie. With one of each at frame 60, the passes of this loop write the check, the
        // length, the input and then the answer.
        if (fa < fi && fa < fd && fa < fh) {
            const ReplayAnswer& x = r.answers[a++];
            t += "a " + std::to_string(x.frame) + " " + answer_names().at(x.answer.kind) + " " + (x.answer.ok ? "1" : "0");
            // Only a reward carries a type and an amount. The type is quoted as JSON, so spaces or
            // quotes in it survive, and the amount follows the closing quote.
            if (x.answer.kind == Answer::Reward) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "%.17g", x.answer.amount); // every double back exactly
                t += " " + json(x.answer.type).dump() + " " + buf;
            }
            t += "\n";
        } else if (fh <= fi && fh <= fd) {
            const ReplayCheck& c = r.checks[h++];
            t += "h " + std::to_string(c.frame) + " " + hex64(c.total);
            char buf[8];
            for (uint16_t p : c.parts) {
                std::snprintf(buf, sizeof buf, " %04x", p);
                t += buf;
            }
            t += "\n";
        } else if (fd <= fi) {
            auto& [f, dt] = r.frame_lengths[d++];
            t += "d " + std::to_string(f) + " " + number(dt) + "\n";
        } else {
            const ReplayInput& in = r.inputs[i++];
            t += "i " + std::to_string(in.frame) + " " + kind_names().at(in.event.kind) + " " + std::to_string(in.event.id) +
                 " " + number(in.event.position.x) + " " + number(in.event.position.y);
            // The text comes last because it may hold spaces; it is left out when empty, and the
            // parser then leaves the event's text empty.
            if (!in.event.text.empty()) t += " " + json(in.event.text).dump();
            t += "\n";
        }
    }
    // Added before the hash is taken, so the checksum covers the frame count as well as every
    // record above it. The hash itself must be appended in a separate step.
    t += "end " + std::to_string(r.frames) + " ";
    t += hex64(fnv1a(t)) + "\n";
    return t;
}

// Checks the checksum first, then the records, then the bounds in replay_problem. On failure it
// sets error and leaves out untouched. With any_build it also takes other builds and the two
// earlier formats, for recording again.
bool parse_replay(const std::string& text, Replay& out, std::string* error, bool any_build) {
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    if (text.rfind("swerve-replay ", 0) != 0) return fail("not a replay file");
    size_t end_at = text.rfind("\nend ");
    if (end_at == std::string::npos) return fail("the replay is cut short (no end line)");
    // Steps over the line break that rfind matched, so the break stays with the signed text, just
    // as the writer hashed it.
    end_at += 1;
    std::string last = text.substr(end_at);
    std::istringstream ls(last);
    std::string word, sum;
    long frames = 0;
    if (!(ls >> word >> frames >> sum) || sum.size() != 16) return fail("the replay's end line is damaged");
    std::string signed_part = text.substr(0, end_at) + "end " + std::to_string(frames) + " ";
    // The end line is rebuilt from the values read and must match to the byte. That refuses a
    // wrong first word, a count written as 060, and anything added after the sum.
    if (hex64(fnv1a(signed_part)) != sum || last != "end " + std::to_string(frames) + " " + sum + "\n")
        return fail("the replay is damaged (its checksum does not match)");

    Replay r;
    r.frames = frames;
    // The end line is left out here, since the loop would refuse it as an unknown record.
    std::istringstream in(text.substr(0, end_at));
    std::string line;
    long line_no = 0;
    auto bad = [&](const std::string& what) { return fail("line " + std::to_string(line_no) + ": " + what); };
    while (std::getline(in, line)) {
        ++line_no;
        std::istringstream ws(line);
        std::string key;
        ws >> key;
        // Takes the remainder of the line whole, less the one space after the key, so values that
        // contain spaces stay complete.
        std::string rest;
        std::getline(ws, rest);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        // The number and JSON conversions below throw on text they cannot use. The catch turns
        // that into an error naming the line, so no exception of theirs reaches the caller.
        try {
            if (key == "swerve-replay") {
                r.format = std::stoi(rest);
                // Format 1 took the SDKs' answers from the stand-ins as they came, and format 2 had no day
                // for today: they are read only to be recorded again.
                if (r.format != kReplayFormat && !(any_build && (r.format == 1 || r.format == 2)))
                    return fail("the replay is in format " + rest + "; this build reads format " +
                                std::to_string(kReplayFormat) + " (record it again with this build)");
            } else if (key == "build") {
                r.build = rest;
                if (r.build != replay_build() && !any_build)
                    return fail("the replay was recorded by swerve " + r.build + "; this is swerve " + replay_build() +
                                ", which may play it differently");
            } else if (key == "seed") r.seed = std::stoull(rest);
            else if (key == "frame") r.frame_seconds = std::strtof(rest.c_str(), nullptr);
            else if (key == "scene") r.scene = json::parse(rest).get<std::string>();
            else if (key == "settings") r.settings = json::parse(rest).get<std::string>();
            else if (key == "local") r.settings_local = json::parse(rest).get<std::string>();
            else if (key == "prefs") r.prefs = json::parse(rest);
            else if (key == "daily") r.daily = rest;
            else if (key == "today") r.today = rest;
            else if (key == "line") {
                // A number that is the whole word, or the line is not one this build wrote.
                auto whole = [](const std::string& w, float& v) {
                    // strtof stops at the first character it cannot use, so the end pointer must
                    // reach the end of the word: "1.5x" is refused. "nan" and "inf" do convert,
                    // and isfinite turns them away.
                    char* e = nullptr;
                    v = std::strtof(w.c_str(), &e);
                    return !w.empty() && e == w.c_str() + w.size() && std::isfinite(v);
                };
                std::istringstream ls2(rest);
                std::string step, score;
                if (!(ls2 >> r.line_day >> score >> step) || !whole(score, r.line_score) || !whole(step, r.line_step))
                    return bad("a ghost line that cannot be read");
                for (std::string pt; ls2 >> pt;) {
                    size_t comma = pt.find(',');
                    float x = 0, y = 0;
                    if (comma == std::string::npos || !whole(pt.substr(0, comma), x) || !whole(pt.substr(comma + 1), y))
                        return bad("a ghost line that cannot be read");
                    r.line.emplace_back(x, y);
                }
            } else if (key == "sound") r.sound = rest == "1";
            else if (key == "tutorial") r.tutorial = rest == "1";
            else if (key == "parts") {
                std::istringstream ps(rest);
                for (std::string p; ps >> p;) r.parts.push_back(p);
            } else if (key == "i") {
                std::istringstream es(rest);
                ReplayInput e;
                std::string kind;
                if (!(es >> e.frame >> kind >> e.event.id >> e.event.position.x >> e.event.position.y) ||
                    !kind_of(kind, e.event.kind))
                    return bad("an input that cannot be read");
                // What is left still begins with a space, which the JSON parser skips. It is empty
                // when the writer had no text to give.
                std::string txt;
                std::getline(es, txt);
                if (!txt.empty()) e.event.text = json::parse(txt).get<std::string>();
                r.inputs.push_back(std::move(e));
            } else if (key == "a") {
                std::istringstream es(rest);
                ReplayAnswer x;
                std::string kind;
                int ok = 0;
                if (!(es >> x.frame >> kind >> ok) || !answer_of(kind, x.answer.kind) || (ok != 0 && ok != 1))
                    return bad("an SDK answer that cannot be read");
                x.answer.ok = ok == 1;
                if (x.answer.kind == Answer::Reward) {
                    std::string tail;
                    std::getline(es, tail);
                    // The amount holds no quote, so the last quote on the line closes the type
                    // even if the type has escaped quotes inside. From "coins" 25 the part up to
                    // that quote is parsed as JSON and the rest as the number 25.
                    size_t close = tail.rfind('"');
                    if (close == std::string::npos) return bad("a reward that cannot be read");
                    x.answer.type = json::parse(tail.substr(0, close + 1)).get<std::string>();
                    x.answer.amount = std::stod(tail.substr(close + 1));
                }
                r.answers.push_back(std::move(x));
            } else if (key == "d") {
                std::istringstream es(rest);
                long f = 0;
                std::string dt;
                if (!(es >> f >> dt)) return bad("a frame length that cannot be read");
                // A word that is no number converts to 0 here, which replay_problem then refuses
                // as too short a frame.
                r.frame_lengths.emplace_back(f, std::strtof(dt.c_str(), nullptr));
            } else if (key == "h") {
                std::istringstream es(rest);
                ReplayCheck c;
                std::string total;
                if (!(es >> c.frame >> total)) return bad("a state hash that cannot be read");
                c.total = std::stoull(total, nullptr, 16);
                for (std::string p; es >> p;) c.parts.push_back(static_cast<uint16_t>(std::stoul(p, nullptr, 16)));
                // check_difference pairs hashes with names by position, so every check needs
                // exactly one value for each name on the parts line.
                if (c.parts.size() != r.parts.size()) return bad("a state hash with the wrong number of parts");
                r.checks.push_back(std::move(c));
            } else {
                return bad("unknown record '" + key + "'");
            }
        } catch (const std::exception&) {
            return bad("a record that cannot be read");
        }
    }
    // The build is compared only when its line is met, so a file without that line would otherwise
    // slip past the comparison.
    if (r.build.empty()) return fail("the replay does not say which build recorded it");
    if (std::string p = replay_problem(r); !p.empty()) return fail(p);
    out = std::move(r);
    return true;
}

// Returns the first broken rule as a message, or an empty string when all hold. The order tests
// matter to the player, which walks each list with a cursor that only moves forward: an early
// frame placed after a late one would be played at the wrong time.
std::string replay_problem(const Replay& r) {
    // The checksum is no signature (anyone can compute it again), so every figure the file gives is
    // bounded here by the command line's own ranges and by the rest of the file.
    auto range = [](const char* what, long v, long lo, long hi) {
        return std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) + " to " +
               std::to_string(hi);
    };
    auto seconds_ok = [](double s) { return std::isfinite(s) && s >= kMinFrameSeconds && s <= kMaxFrameSeconds; };
    if (r.frames < 0 || r.frames > kMaxReplayFrames) return range("the replay's end frame", r.frames, 0, kMaxReplayFrames);
    if (!seconds_ok(r.frame_seconds)) return "the replay's frame length " + number(r.frame_seconds) + " is outside 0.001 to 1 s";
    // Starts below zero so that frame 0 passes the strict test. A frame can have one length at
    // most, so equal frames are refused.
    long last = -1;
    for (auto& [f, dt] : r.frame_lengths) {
        if (f < 0 || f >= r.frames) return range("a frame length's frame", f, 0, r.frames - 1);
        if (f <= last) return "the frame lengths are out of order at frame " + std::to_string(f);
        if (!seconds_ok(dt)) return "the length of frame " + std::to_string(f) + ", " + number(dt) + ", is outside 0.001 to 1 s";
        last = f;
    }
    last = 0;
    for (auto& in : r.inputs) {
        // The end frame itself is allowed: an event taken after the last completed frame is
        // stamped with the full count. In a run of 600 frames, numbered 0 to 599, such an event
        // carries 600.
        if (in.frame < 0 || in.frame > r.frames) return range("an input's frame", in.frame, 0, r.frames);
        // Several inputs may share a frame, so only a step backwards is an error, unlike the frame
        // lengths above.
        if (in.frame < last) return "the inputs are out of order at frame " + std::to_string(in.frame);
        last = in.frame;
    }
    last = 0;
    for (auto& a : r.answers) {
        if (a.frame < 0 || a.frame > r.frames) return range("an SDK answer's frame", a.frame, 0, r.frames);
        if (a.frame < last) return "the SDK answers are out of order at frame " + std::to_string(a.frame);
        // The conversion used for the amount accepts "inf" and "nan", so they have to be caught
        // here.
        if (!std::isfinite(a.answer.amount)) return "a reward at frame " + std::to_string(a.frame) + " has no finite amount";
        last = a.frame;
    }
    // A replay that checks nothing proves nothing: it is refused, never reported as matched.
    if (r.checks.empty()) return "the replay holds no state checks";
    // Checks count completed frames and must strictly rise, since after_frame compares no more
    // than one check per call.
    last = -1;
    for (auto& c : r.checks) {
        if (c.frame > r.frames) return "a state check after frame " + std::to_string(c.frame) + " lies past the replay's end (" +
                                       std::to_string(r.frames) + " frames)";
        if (c.frame < 0) return range("a state check's frame", c.frame, 0, r.frames);
        if (c.frame <= last)
            return "the state checks are out of order (frame " + std::to_string(c.frame) + " after frame " +
                   std::to_string(last) + ")";
        last = c.frame;
    }
    return {};
}

bool save_replay(const std::string& path, const Replay& r, std::string* error, unsigned mode) {
    return eng::write_file_atomically(path, replay_text(r), error, mode);
}

// Bounds the size before parsing and puts the option's name before either error. As with
// parse_replay, out keeps its value on failure.
bool load_replay(const std::string& path, Replay& out, std::string* error, bool any_build) {
    std::string text;
    if (!eng::read_file_bounded(path, eng::kMaxReplayBytes, &text, error)) {
        *error = "--replay " + *error;
        return false;
    }
    if (!parse_replay(text, out, error, any_build)) {
        *error = "--replay " + path + ": " + *error;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the state hash

std::vector<std::string> state_parts(const json& dump) {
    // The names come out sorted, and this order becomes the order of the short hashes in every
    // check of the recording.
    std::vector<std::string> out;
    for (auto& [k, h] : part_hashes(dump)) out.push_back(k);
    return out;
}

// Makes two kinds of hash: the total over all parts decides whether states match, and the short
// ones for the listed parts only help to name what differs. A part that appears later in the run
// is thus still covered by the total.
ReplayCheck state_check(const json& dump, const std::vector<std::string>& parts, long frame) {
    ReplayCheck c;
    c.frame = frame;
    auto hashes = part_hashes(dump);
    uint64_t total = 0xcbf29ce484222325ull;
    // Each step starts from the previous total and includes the part's name, so the same contents
    // under another name give another total.
    for (auto& [k, h] : hashes) total = fnv1a(k + "=" + hex64(h), total);
    c.total = total;
    for (auto& p : parts) {
        auto it = hashes.find(p);
        // Folds the lowest three 16-bit groups into one: 1111222233334444 gives 4444 xor 3333 xor
        // 2222, which is 5555. A listed part absent from this dump counts as 0, keeping the
        // positions aligned.
        c.parts.push_back(it == hashes.end() ? 0 : static_cast<uint16_t>(it->second ^ (it->second >> 16) ^ (it->second >> 32)));
    }
    return c;
}

// An empty result means a match and rests on the totals alone. Otherwise it lists the parts whose
// short hashes differ.
std::string check_difference(const ReplayCheck& want, const ReplayCheck& got, const std::vector<std::string>& parts) {
    if (want.total == got.total) return {};
    std::string list;
    for (size_t i = 0; i < parts.size() && i < want.parts.size() && i < got.parts.size(); ++i)
        if (want.parts[i] != got.parts[i]) list += (list.empty() ? "" : ", ") + parts[i];
    // Reached when the totals differ but no listed part does, as when a part has appeared that the
    // first check did not have, or when two different hashes fold to the same short value.
    return list.empty() ? "state outside the recorded parts" : list;
}

// ---------------------------------------------------------------- recording

ReplayRecorder::ReplayRecorder(std::string path) : path_(std::move(path)) {}

// Covers a recording dropped without finish, which would leave the tapes and the hook pointing at
// a dead object. Each is cleared only if it still points here, so a recorder installed later is
// left in place.
ReplayRecorder::~ReplayRecorder() {
    if (eng::input_tape() == this) eng::set_input_tape(nullptr);
    if (services::sdk_answer_tape() == this) services::set_sdk_answer_tape(nullptr);
    if (g_recording == &replay_) g_recording = nullptr;
}

// Must run before the game starts, so that the hook can copy the preferences. The tapes and the
// pointer are set last, so a begin that fails on the settings leaves nothing attached.
bool ReplayRecorder::begin(const Options& o, const std::string& daily, std::string* error, bool every_second) {
    replay_ = Replay{};
    replay_.daily = daily;
    replay_.today = DailyRoad::today;
    replay_.build = replay_build();
    replay_.seed = o.seed;
    replay_.frame_seconds = o.frame_seconds;
    replay_.tutorial = o.tutorial;
    // Without a data root, the directory two levels above the scene file serves:
    // data/scenes/main.json gives data, and the scene is stored as scenes/main.json.
    // ReplayPlayer::prepare works out its root in the same way.
    std::string root = o.data_root.empty() ? fs::path(o.scene_file).parent_path().parent_path().string() : o.data_root;
    std::error_code ec;
    fs::path rel = fs::relative(o.scene_file, root, ec);
    // A scene outside the root would start with "..", so its path is kept as it was given.
    replay_.scene = !ec && !rel.empty() && rel.begin()->string() != ".." ? rel.string() : o.scene_file;
    bool ok = false;
    replay_.settings = read_text(o.settings_file, &ok);
    if (!ok) {
        *error = "--record: cannot read the settings " + o.settings_file;
        return false;
    }
    // Swaps the extension, so settings.json leads to settings.local.json. This file is optional:
    // if it cannot be read, the text is left empty and the player writes no such file.
    std::string local = o.settings_file.substr(0, o.settings_file.rfind('.')) + ".local.json";
    replay_.settings_local = read_text(local, &ok);
    if (!ok) replay_.settings_local.clear();
    // Counts the frames in about one second: a frame length of 0.02 gives 50. The floor of 1
    // matters because 0 means no checks along the way, only the one made at the end.
    every_ = every_second ? std::max(1L, std::lround(1.0 / o.frame_seconds)) : 0;
    ensure_hook();
    g_recording = &replay_;
    eng::set_input_tape(this);
    services::set_sdk_answer_tape(this);
    return true;
}

// frame_ counts completed frames and so is also the number of the frame about to run, which is
// where before_frame plays the event.
void ReplayRecorder::record(const eng::TapeEvent& e) { replay_.inputs.push_back({frame_, e}); }

void ReplayRecorder::answered(const services::SdkAnswer& a) { replay_.answers.push_back({frame_, a}); }

// Call once after every frame. The length is filed under the frame just run and the check under
// the number of frames now complete, so the increment has to stand between them.
void ReplayRecorder::after_frame(Game& game, float dt) {
    if (frame_ == 0) replay_.sound = game.has_audio();
    // Only lengths that differ from the usual one are kept; the player falls back to frame_seconds
    // for the others.
    if (dt != replay_.frame_seconds) replay_.frame_lengths.emplace_back(frame_, dt);
    ++frame_;
    if (every_ == 0 || frame_ % every_ != 0) return;
    json d = game.dump();
    // The first check fixes the list of names for the whole recording, since every later check
    // must have the same number of values.
    if (replay_.parts.empty()) replay_.parts = state_parts(d);
    replay_.checks.push_back(state_check(d, replay_.parts, frame_));
}

// Detaches the tapes before the last dump and writes the file. If the periodic check has not just
// covered this frame, one is added, so even a run without periodic checks has the one that
// replay_problem demands.
bool ReplayRecorder::finish(Game& game, std::string* error) {
    if (eng::input_tape() == this) eng::set_input_tape(nullptr);
    if (services::sdk_answer_tape() == this) services::set_sdk_answer_tape(nullptr);
    g_recording = nullptr;
    if (replay_.checks.empty() || replay_.checks.back().frame != frame_) {
        json d = game.dump();
        if (replay_.parts.empty()) replay_.parts = state_parts(d);
        replay_.checks.push_back(state_check(d, replay_.parts, frame_));
    }
    replay_.frames = frame_;
    if (!save_replay(path_, replay_, error)) return false;
    eng::Log::info("replay: " + std::to_string(frame_) + " frames recorded into " + path_);
    return true;
}

// Writes the run so far and leaves the tapes attached, so recording goes on. The added check is
// skipped when this frame already has one, because a repeated frame would make the file
// unreadable.
bool ReplayRecorder::save_copy(Game& game, const std::string& path, std::string* error, unsigned mode) {
    json d = game.dump();
    if (replay_.parts.empty()) replay_.parts = state_parts(d);
    if (replay_.checks.empty() || replay_.checks.back().frame != frame_)
        replay_.checks.push_back(state_check(d, replay_.parts, frame_));
    replay_.frames = frame_;
    return save_replay(path, replay_, error, mode);
}

// ---------------------------------------------------------------- playing

ReplayPlayer::~ReplayPlayer() {
    cleanup();
}

bool ReplayPlayer::load(const std::string& path, std::string* error, bool any_build) {
    return load_replay(path, replay_, error, any_build);
}

// Rewrites the options to those of the recording and must run before the game is started from
// them. Settings and data directory are moved into the scratch directory, so what the replay saves
// there stays apart from the player's own files.
bool ReplayPlayer::prepare(Options& o, std::string* error) {
    o.seed = replay_.seed;
    o.frame_seconds = replay_.frame_seconds;
    o.tutorial = replay_.tutorial;
    o.frames = -1;
    o.seconds = -1;
    std::string root = o.data_root.empty() ? fs::path(o.scene_file).parent_path().parent_path().string() : o.data_root;
    o.scene_file = fs::path(replay_.scene).is_absolute() ? replay_.scene : (fs::path(root) / replay_.scene).string();
    // The process id keeps two replays running at once under the same data directory apart. A
    // directory left by an earlier process with the same id is removed first.
    std::string scratch = (fs::path(o.data_dir) / ("replay-" + std::to_string(::getpid()))).string();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    if (!eng::make_private_dir(o.data_dir, error)) return false;
    // Registered before it exists: from here on every way out removes it.
    scratch_.reset(scratch);
    if (!eng::make_private_subdir(scratch, error)) return false;
    fs::path settings = fs::path(scratch) / "settings.json";
    if (!eng::write_file_atomically(settings.string(), replay_.settings, error, eng::kPrivateFileMode)) return false;
    // Named to fit settings.json beside it, by the same extension rule that begin used to find the
    // local file.
    if (!replay_.settings_local.empty() &&
        !eng::write_file_atomically((fs::path(scratch) / "settings.local.json").string(), replay_.settings_local, error,
                                    eng::kPrivateFileMode))
        return false;
    o.settings_file = settings.string();
    o.data_dir = (fs::path(scratch) / "data").string();
    ensure_hook();
    g_playing = &replay_;
    // A file of format 1 (being recorded again) has no answers: the stand-ins give theirs as they come.
    if (replay_.format >= 2) services::set_sdk_answer_source(this);
    return true;
}

// Call before each frame with rising numbers. It plays the inputs due, queues the answers due and
// returns the length this frame should have. The cursors take everything up to the frame given, so
// an event from a skipped number is played late, not lost.
float ReplayPlayer::before_frame(Game& game, long frame) {
    eng::Scene& s = game.scene();
    for (; next_input_ < replay_.inputs.size() && replay_.inputs[next_input_].frame <= frame; ++next_input_) {
        const eng::TapeEvent& e = replay_.inputs[next_input_].event;
        auto& in = s.ensure_system<eng::Input>();
        auto& ui = s.ensure_system<eng::UISystem>();
        switch (e.kind) {
        case Kind::TouchDown: in.touch_down(e.id, e.position); break;
        case Kind::TouchMove: in.touch_move(e.id, e.position); break;
        case Kind::TouchUp: in.touch_up(e.id, e.position); break;
        case Kind::KeyDown: in.press_key(e.text); break;
        case Kind::KeyUp: in.release_key(e.text); break;
        case Kind::ReleaseAll: in.release_all(); break;
        case Kind::UiPointerDown: ui.pointer_down(e.position, e.id); break;
        case Kind::UiPointerUp: ui.pointer_up(e.position, e.id); break;
        case Kind::UiQueueDown: ui.queue_pointer_down(e.position, e.id); break;
        case Kind::UiQueueUp: ui.queue_pointer_up(e.position, e.id); break;
        case Kind::UiKeyDown: ui.key(e.text, true); break;
        case Kind::UiKeyUp: ui.key(e.text, false); break;
        case Kind::UiQueueKeyDown: ui.queue_key(e.text, true); break;
        case Kind::UiQueueKeyUp: ui.queue_key(e.text, false); break;
        case Kind::UiPress:
        case Kind::UiPressDown:
        case Kind::UiPressUp: {
            // Presses are recorded by control and looked up again in the current scene. When the
            // control is gone the press is dropped and the following inputs still play.
            eng::Object* o = s.find(e.text);
            if (!o) {
                // Said once by the hash check too; this names the control.
                eng::Log::warning("replay: frame " + std::to_string(frame) + ": no control " + e.text + " to press");
                break;
            }
            if (e.kind == Kind::UiPress) ui.press(o);
            else if (e.kind == Kind::UiPressDown) ui.press_down(o);
            else ui.press_up(o);
            break;
        }
        }
    }
    // Kept for ready, which is called while the frame runs and has no frame number of its own.
    frame_ = frame;
    // Carried out from the main-thread queue in this frame, as the SDKs' answers were.
    for (; next_answer_ < replay_.answers.size() && replay_.answers[next_answer_].frame <= frame; ++next_answer_) {
        // Copied, and captured by value below, because the queued call runs after this loop has
        // moved on.
        const services::SdkAnswer a = replay_.answers[next_answer_].answer;
        // The readiness answers are not pushed into the game; ready hands them out when it asks.
        if (!arrives(a.kind)) continue;
        s.main_queue().post([a] {
            // Passes the answer to a recorder that may be running at the same time, so recording a
            // replay again keeps its answers.
            if (services::SdkAnswerTape* tape = services::sdk_answer_tape()) tape->answered(a);
            GameManager* gm = GameManager::inst;
            if (!gm) return;
            if (a.kind == Answer::SignIn) gm->OnSignIn(a.ok);
            else gm->OnRewareded(a.type, a.amount);
        });
    }
    while (next_length_ < replay_.frame_lengths.size() && replay_.frame_lengths[next_length_].first < frame) ++next_length_;
    // The list holds only the unusual frames. With entries for frames 3 and 9, frame 5 finds 9
    // next and gets the usual length.
    if (next_length_ < replay_.frame_lengths.size() && replay_.frame_lengths[next_length_].first == frame)
        return replay_.frame_lengths[next_length_].second;
    return replay_.frame_seconds;
}

// frames is the number completed, the same count the recorder stamped on its checks. Call it after
// every frame: the cursor moves only on an exact match, so a skipped check would hold up all later
// ones. True means that no check was due or that it matched.
bool ReplayPlayer::after_frame(Game& game, long frames) {
    if (next_check_ >= replay_.checks.size() || replay_.checks[next_check_].frame != frames) return true;
    const ReplayCheck& want = replay_.checks[next_check_++];
    ReplayCheck got = state_check(game.dump(), replay_.parts, frames);
    std::string diff = check_difference(want, got, replay_.parts);
    if (diff.empty()) {
        ++passed_;
        return true;
    }
    char secs[32];
    // Reckoned from the usual frame length, so 100 frames at 0.02 read as 2.00 s even if some
    // frames had other lengths.
    std::snprintf(secs, sizeof secs, "%.2f", static_cast<double>(frames) * replay_.frame_seconds);
    mismatch_ = "first mismatch after frame " + std::to_string(frames) + " (" + secs + " s): the state differs in " + diff;
    return false;
}

// Answers go out in recorded order within each kind, whatever the frame. If the recording holds
// interstitial yes, reward no, interstitial no, two interstitial questions get yes and then no,
// whether or not the reward question came between. When a kind runs out, live is returned.
bool ReplayPlayer::ready(services::SdkAnswerKind kind, bool live) {
    size_t& at = next_ready_[static_cast<size_t>(kind)];
    while (at < replay_.answers.size() && replay_.answers[at].answer.kind != kind) ++at;
    if (at >= replay_.answers.size()) {
        // The run asks more than the recorded one did: it has gone another way, which the next state
        // check names; until then the stand-in answers.
        if (!said_short_) eng::Log::warning("replay: frame " + std::to_string(frame_) + ": the game asks an SDK more than the recording holds answers for");
        // One flag serves all kinds, so the warning appears once in a replay.
        said_short_ = true;
        return live;
    }
    return replay_.answers[at++].answer.ok;
}

// May be called more than once, and the destructor calls it as well. The source and the pointer
// are cleared only if they are this player's, so another player's stay in place.
void ReplayPlayer::cleanup() {
    if (services::sdk_answer_source() == this) services::set_sdk_answer_source(nullptr);
    if (g_playing == &replay_) g_playing = nullptr;
    scratch_.reset();
}

} // namespace swerve
