#include "flow/HowToPlay.h"

#include "engine/math.h"
#include "flow/DailyRoad.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "scene_utils/Util_FxPulse.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include <cmath>

HowToPlay* HowToPlay::inst = nullptr;

namespace {
using GV = Util_GlobalValues;
constexpr float kTwoPi = 6.28318530718f;
} // namespace

void HowToPlay::awake() {
    inst = this;
    GV::Add_Value(GV_LESSON, GV::Int(0), Util_GlobalValues::ValueType::Int, true);
}

void HowToPlay::start() {
    pending = onFirstStart && values::read_int(GV_LESSON) == 0;
    lastState_ = values::read_text(GameManager::GV_GAMESTATE);
    Show(0);
}

void HowToPlay::Show_Again() {
    pending = true;
    // Kept for the next start too, should the player leave before the next run.
    if (values::read_int(GV_LESSON) != 0) {
        GV::Set_Value(GV_LESSON, GV::Int(0), true);
        GV::Save_Finish();
    }
}

void HowToPlay::Show(int which) {
    if (which == shown_) return;
    shown_ = which;
    bool buttons = values::read_text(GameManager::GV_CNTRLS) == "B";
    if (swipeHint) swipeHint->set_active(which == 1 && !buttons);
    if (buttonsHint) buttonsHint->set_active(which == 1 && buttons);
    if (boostHint) boostHint->set_active(which == 2);
    if (boostText && which == 2) boostText->set_text(buttons ? boostButtonsWords : boostSwipeWords);
}

void HowToPlay::Begin() {
    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    if (!pc) return;
    pending = false;
    phase = 1;
    phaseTime = 0;
    boosted = 0;
    lessonTime = 0;
    changedLane = false;
    startLane = pc->targetLane;
    // The road stays empty while the hints are up; the traffic comes when the lesson is done.
    m->cancel_invoke("Traffic_Start");
    Hold_Traffic();
    if (!m->spawners.empty() && m->spawners[0]) {
        Util_Spawner* s = m->spawners[0].get();
        savedDelay_ = s->spawnDelay;
        s->spawnDelay += gentleDelayAdd;
        if (!gentleTemplates.empty()) {
            savedTemplates_ = gentleTemplates;
            std::swap(savedTemplates_, s->spawnTemplates);
            swapped_ = true;
        }
    }
    savedStep_ = m->difficultyIncTimer;
    m->difficultyIncTimer *= gentleStepFactor;
    gentle_ = true;
    Show(1);
}

void HowToPlay::Point_At(eng::UIRect* arrow, const eng::UIRect* button, float lift) {
    if (!arrow || !button) return;
    // The arrow's foot at the middle of the button's top edge, in the button's own anchor's terms.
    arrow->anchor_min = arrow->anchor_max = button->anchor_min;
    arrow->pivot = {0.5f, 0.0f};
    eng::Vec2 top{button->anchored_position.x + button->size_delta.x * (0.5f - button->pivot.x),
                  button->anchored_position.y + button->size_delta.y * (1.0f - button->pivot.y)};
    arrow->set_anchored_position({top.x, top.y + 10.0f + lift});
}

void HowToPlay::Hold_Traffic() {
    // A pause and resume switches the spawners back on: while a hint is up they stay off, and their clocks
    // stay at 0, so that the frame of a resume (the spawners may run before this) places nothing.
    if (GamePlayManager* m = GamePlayManager::inst)
        for (auto& s : m->spawners)
            if (s) {
                s->canSpawn = false;
                s->spawnTimer = 0;
            }
}

void HowToPlay::Finish(bool traffic) {
    phase = 3;
    Show(0);
    // Given: committed now, so that the next start goes straight to the traffic. A lesson cut short by a
    // kill is given again.
    GV::Set_Value(GV_LESSON, GV::Int(1), true);
    GV::Save_Finish();
    if (GameManager* g = GameManager::inst) g->SendEvent_Tutorial(changedLane, boosted >= boostHold, lessonTime);
    if (traffic)
        if (GamePlayManager* m = GamePlayManager::inst) m->Traffic_Start();
}

void HowToPlay::Restore_Road() {
    if (!gentle_) return;
    gentle_ = false;
    GamePlayManager* m = GamePlayManager::inst;
    if (!m) return;
    if (!m->spawners.empty() && m->spawners[0]) {
        m->spawners[0]->spawnDelay = savedDelay_;
        if (swapped_) std::swap(savedTemplates_, m->spawners[0]->spawnTemplates);
    }
    swapped_ = false;
    m->difficultyIncTimer = savedStep_;
}

void HowToPlay::update() {
    std::string state = values::read_text(GameManager::GV_GAMESTATE);
    bool began = state == "IG" && lastState_ != "IG";
    bool ended = state != "IG" && lastState_ == "IG";
    lastState_ = state;
    if (ended) {
        if (Active()) Finish(false);
        Restore_Road();
        phase = 0;
    }
    // The daily road is the same for every attempt: no lesson there.
    bool daily = DailyRoad::inst && DailyRoad::inst->isDaily;
    if (began && pending && !daily && phase == 0) Begin();
    if (!Active()) return;
    bool covered = false;
    for (auto& c : coveredBy) covered = covered || (c && c->active_in_hierarchy());
    Show(covered ? 0 : phase);
    Hold_Traffic();
    if (covered) return;

    GamePlayManager* m = GamePlayManager::inst;
    PlayerController* pc = m ? m->playerController.get() : nullptr;
    if (!pc) return;
    float dt = eng::time().delta_time;
    phaseTime += dt;
    lessonTime += dt;
    if (phase == 1) {
        // With reduced motion the hand and the arrows stand still (the hand at the middle, the arrows low).
        float wave = sweepSeconds > 0 && !Util_FxPulse::reducedMotion ? std::sin(kTwoPi * phaseTime / sweepSeconds) : 0.0f;
        if (hand) hand->set_anchored_position({wave * sweepWidth, hand->anchored_position.y});
        Point_At(leftArrow.get(), leftButton.get(), std::abs(wave) * bobHeight);
        Point_At(rightArrow.get(), rightButton.get(), std::abs(wave) * bobHeight);
        changedLane = pc->targetLane != startLane;
        if (changedLane || phaseTime >= hintPatience) {
            phase = 2;
            phaseTime = 0;
            Show(2);
        }
    } else if (phase == 2) {
        if (pc->bst > 0) boosted += dt;
        if (boosted >= boostHold || phaseTime >= hintPatience) Finish(true);
    }
}

// Scene data (defaults in brackets): hintPatience [10], boostHold [0.6], gentleDelayAdd [0.8],
// gentleStepFactor [3], gentleTemplates (templates; none), sweepSeconds [1.2], sweepWidth [160], bobHeight [24], swipeHint, buttonsHint,
// boostHint (objects), hand, leftArrow, rightArrow, leftButton, rightButton (UIRects), coveredBy (objects),
// boostText (UIText), boostSwipeWords, boostButtonsWords. Operation: Show_Again.
ENG_REGISTER_COMPONENT(HowToPlay,
    t.field("hintPatience", &HowToPlay::hintPatience);
    t.field("boostHold", &HowToPlay::boostHold);
    t.field("gentleDelayAdd", &HowToPlay::gentleDelayAdd);
    t.field("gentleStepFactor", &HowToPlay::gentleStepFactor);
    t.field("gentleTemplates", &HowToPlay::gentleTemplates);
    t.field("sweepSeconds", &HowToPlay::sweepSeconds);
    t.field("sweepWidth", &HowToPlay::sweepWidth);
    t.field("bobHeight", &HowToPlay::bobHeight);
    t.field("leftArrow", &HowToPlay::leftArrow);
    t.field("rightArrow", &HowToPlay::rightArrow);
    t.field("leftButton", &HowToPlay::leftButton);
    t.field("rightButton", &HowToPlay::rightButton);
    t.field("swipeHint", &HowToPlay::swipeHint);
    t.field("buttonsHint", &HowToPlay::buttonsHint);
    t.field("boostHint", &HowToPlay::boostHint);
    t.field("hand", &HowToPlay::hand);
    t.field("coveredBy", &HowToPlay::coveredBy);
    t.field("boostText", &HowToPlay::boostText);
    t.field("boostSwipeWords", &HowToPlay::boostSwipeWords);
    t.field("boostButtonsWords", &HowToPlay::boostButtonsWords);
    t.field("pending", &HowToPlay::pending);
    t.field("phase", &HowToPlay::phase);
    t.field("phaseTime", &HowToPlay::phaseTime);
    t.field("boosted", &HowToPlay::boosted);
    t.field("lessonTime", &HowToPlay::lessonTime);
    t.field("startLane", &HowToPlay::startLane);
    t.field("changedLane", &HowToPlay::changedLane);
    t.op("Show_Again", &HowToPlay::Show_Again);
);
