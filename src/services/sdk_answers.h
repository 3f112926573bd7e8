// The answers of the SDKs that reach the game, seen where each one enters it on the main thread: the
// sign-in result and a granted reward as they are carried out, and whether a rewarded video or an
// interstitial is ready when the game asks. A recording listens to them; a replay gives its own in their
// place (the SDKs' own answers are then dropped), so a run plays the same whenever the SDKs answered.
#pragma once

#include <string>

namespace services {

enum class SdkAnswerKind { SignIn, Reward, RewardReady, InterstitialReady };

struct SdkAnswer {
    SdkAnswerKind kind = SdkAnswerKind::SignIn;
    bool ok = false;  // signed in; the ad is ready (a reward: always true)
    std::string type; // a reward's item
    double amount = 0;
};

// Listens to every answer the game takes (main thread).
class SdkAnswerTape {
public:
    virtual ~SdkAnswerTape() = default;
    virtual void answered(const SdkAnswer& a) = 0;
};

// A replay: answers the game's questions; its sign-ins and rewards it delivers itself.
class SdkAnswerSource {
public:
    virtual ~SdkAnswerSource() = default;
    virtual bool ready(SdkAnswerKind kind, bool live) = 0;
};

void set_sdk_answer_tape(SdkAnswerTape* tape);
SdkAnswerTape* sdk_answer_tape();
void set_sdk_answer_source(SdkAnswerSource* source);
SdkAnswerSource* sdk_answer_source();

// An SDK's sign-in result or reward, about to be carried out: taped, and false while a replay gives the
// answers instead (the caller drops it).
bool sdk_answer_arrived(const SdkAnswer& a);
// A question the game puts to an SDK (is the ad ready?): the replay's answer, else `live`; taped.
bool sdk_ready(SdkAnswerKind kind, bool live);

} // namespace services
