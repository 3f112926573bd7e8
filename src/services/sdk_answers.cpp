#include "services/sdk_answers.h"

namespace services {
namespace {
// Set and read on the main thread only: where answers are carried out and questions asked.
SdkAnswerTape* g_tape = nullptr;
SdkAnswerSource* g_source = nullptr;
} // namespace

void set_sdk_answer_tape(SdkAnswerTape* tape) { g_tape = tape; }
SdkAnswerTape* sdk_answer_tape() { return g_tape; }
void set_sdk_answer_source(SdkAnswerSource* source) { g_source = source; }
SdkAnswerSource* sdk_answer_source() { return g_source; }

bool sdk_answer_arrived(const SdkAnswer& a) {
    if (g_source) return false;
    if (g_tape) g_tape->answered(a);
    return true;
}

bool sdk_ready(SdkAnswerKind kind, bool live) {
    bool ok = g_source ? g_source->ready(kind, live) : live;
    if (g_tape) g_tape->answered({kind, ok, {}, 0});
    return ok;
}

} // namespace services
