/*
 * Holds one tape pointer for the process and a mute count; an event is recorded only with a tape
 * set and the count at zero.
 */
#include "engine/input_tape.h"

namespace eng {
namespace {
InputTape* g_tape = nullptr;
// A count, not a flag, so an inner mute's end does not lift an outer one.
int g_muted = 0;
} // namespace

void set_input_tape(InputTape* t) { g_tape = t; }
InputTape* input_tape() { return g_tape; }

TapeMute::TapeMute() { ++g_muted; }
TapeMute::~TapeMute() { --g_muted; }

void tape(TapeEvent::Kind kind, int id, Vec2 position, const std::string& text) {
    if (!g_tape || g_muted > 0) return;
    g_tape->record(TapeEvent{kind, id, position, text});
}

} // namespace eng
