// The first run teaches: on a first start (and after Settings, "How to play") the run begins on an
// empty road with a hint in the player's control scheme (a swiping hand, or arrows at the lane
// buttons) until the first lane change, then a "hold to boost" hint until the player has boosted a
// moment. The traffic waits until both are done (or each has waited its longest), and the lesson's
// road is gentler: the first spawner's interval is longer and the difficulty climbs more slowly for
// the rest of that life. The hints sit above the middle of the screen, well ahead of the car, and no
// traffic is on the road while one is up, so they cover neither. The lesson is saved as given under a
// preference key of its own, committed when its run is over with it; "IG_Tutorial" reports how it went.
// Whether a first start gives it is the program's choice (onFirstStart): the window and the browser do,
// a headless run only when asked, so that the bot's figures and the recorded runs stay as they were.
#pragma once

#include "engine/object.h"
#include "engine/scene.h"
#include "engine/ui_rect.h"
#include "engine/ui_text.h"

#include <cstdint>
#include <string>
#include <vector>

class HowToPlay : public eng::Component {
public:
    static HowToPlay* inst;
    // A first start (the key still 0) makes the first run a lesson. Set before the scene loads.
    static inline bool onFirstStart = false;

    // Saved key: 1 once the lesson has been given (0 before it, and again after "How to play").
    static constexpr const char* GV_LESSON = "Lesson";

    // Longest seconds each hint waits for the player before the lesson moves on. Default 10; 3 to 60.
    float hintPatience = 10;
    // Seconds of boost that count as "boosted". Default 0.6; 0.1 to 3.
    float boostHold = 0.6f;
    // The lesson's gentle road: seconds added to the first spawner's interval, and how many times longer
    // the difficulty steps come, for the lesson's run only. Defaults 0.8 and 3; 0 to 5, 1 to 10.
    float gentleDelayAdd = 0.8f;
    float gentleStepFactor = 3;
    // The traffic shapes the first spawner places instead of its own on the lesson's road (none: its own).
    std::vector<const eng::Template*> gentleTemplates;
    // Seconds of a hand's sweep (the swipe hint's animation). Default 1.2; 0.5 to 3.
    float sweepSeconds = 1.2f;
    // Reference pixels the hand moves to each side. Default 160.
    float sweepWidth = 160;
    // Reference pixels the arrows at the lane buttons bob up and down. Default 24; 0 to 100.
    float bobHeight = 24;

    eng::Ref<eng::Object> swipeHint;   // shown in the swipe scheme ("S")
    eng::Ref<eng::Object> buttonsHint; // shown in the buttons scheme ("B")
    eng::Ref<eng::Object> boostHint;
    eng::Ref<eng::UIRect> hand;        // the swipe hint's moving hand
    // The buttons hint's arrows, each kept just above its lane button (wherever the player's hand
    // setting has put the buttons), pointing down at it.
    eng::Ref<eng::UIRect> leftArrow, rightArrow;
    eng::Ref<eng::UIRect> leftButton, rightButton;
    // Screens that open over the run (the pause screen): the hints step aside while one is up.
    std::vector<eng::Ref<eng::Object>> coveredBy;
    eng::Ref<eng::UIText> boostText;   // the boost hint's words, by scheme:
    std::string boostSwipeWords = "Touch and hold, or Up, to boost";
    std::string boostButtonsWords = "Hold BOOST to go faster";

    // State.
    bool pending = false;  // the next run is a lesson
    int32_t phase = 0;     // 0 none, 1 change lanes, 2 boost, 3 done (the run goes on as usual)
    float phaseTime = 0;   // seconds in this phase
    float boosted = 0;     // seconds of boost in the boost phase
    float lessonTime = 0;  // seconds of the lesson so far
    int32_t startLane = 0; // the lane the run began in
    bool changedLane = false; // the player changed lanes (rather than the hint running out of patience)

    void awake() override;
    void start() override;
    void update() override;

    void Show_Again(); // Settings, "How to play": the next run is a lesson again
    bool Active() const { return phase == 1 || phase == 2; }
    int Shown() const { return shown_; } // the hint on screen: 0 none, 1 change lanes, 2 boost

private:
    void Begin();
    void Finish(bool traffic);
    void Hold_Traffic();
    static void Point_At(eng::UIRect* arrow, const eng::UIRect* button, float lift);
    void Show(int which);
    void Restore_Road();

    bool gentle_ = false;
    float savedDelay_ = 0;
    float savedStep_ = 0;
    std::vector<const eng::Template*> savedTemplates_;
    bool swapped_ = false;
    std::string lastState_;
    int shown_ = -1; // the hint on screen (Show's argument), so that each frame need not switch it again
};
