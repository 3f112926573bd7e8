// The daily road: one road a day, the same for every player and on every attempt of that day (the
// random generator is seeded from the UTC date alone as each attempt begins, and the attempt starts
// from the road's origin), driven in a loaned vehicle that is not bought (no coins change, the
// player's own car, its selection and ownership stay as they were), with no revives. The day's scores
// go to a board of their own; the player's attempts and best of the day are kept under preference keys
// of their own, and the best attempt's line is driven again by a translucent ghost car.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/ui_text.h"
#include "values/Util_GlobalValues.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class DailyRoad : public eng::Component {
public:
    static DailyRoad* inst;

    // Saved keys: the day the two counts below belong to, the attempts made that day, and the best score of
    // that day. A new day starts both over at its first attempt.
    static constexpr const char* GV_DAILYDAY = "DailyDay";
    static constexpr const char* GV_DAILYTRIES = "DailyTries";
    static constexpr const char* GV_DAILYBEST = "DailyBest";

    // The UTC day the game takes for today (YYYY-MM-DD), set by the program before the scene loads; empty
    // reads as no day (the daily road cannot start).
    static inline std::string today;
    // The day's seed: the same on every install, different from day to day.
    static uint64_t Day_Seed(const std::string& day);
    // True when `text` is a real date written YYYY-MM-DD.
    static bool Is_Day(const std::string& text);

    // Vehicle id lent for every daily attempt. Default 0 (the first card); any id of the shop.
    int32_t loanVehicle = 0;
    // Rows of the day's board shown on the daily screen. Default 5; 1 to 10.
    int32_t boardRows = 5;
    // Seconds of game time between two points of an attempt's line (the ghost's track). Default 0.1;
    // 0.05 to 0.5 (finer costs memory, coarser makes the ghost cut corners).
    float trackStep = 0.1f;
    // Longest line kept, in points (at 0.1 s, 36000 is an hour). Default 36000.
    int32_t trackMax = 36000;

    eng::Ref<eng::UIText> dayText;   // the day, YYYY-MM-DD
    eng::Ref<eng::UIText> boardText; // the day's board
    eng::Ref<eng::UIText> bestText;  // the player's best and attempts of the day
    eng::Ref<eng::Object> ghost;     // the ghost car, shown while a line of the day is there to follow
    // The menu's Daily button (its own canvas lies above the main UI): shown in the menu while none of
    // `coveredBy` (the screens that open over the menu: settings, about) is up.
    eng::Ref<eng::Object> menuPart;
    std::vector<eng::Ref<eng::Object>> coveredBy;
    bool Menu_Covered() const;

    // State.
    bool isDaily = false;    // a daily attempt (or the daily screen's run) is on
    std::string day;         // the day being driven
    int32_t ownVehicle = -1; // the player's own car, put back when the daily road ends (-1: none chosen)
    float attemptStart = 0;  // scaled time the attempt began
    int32_t trackPoints = 0; // points of this attempt's line so far
    int32_t ghostPoints = 0; // points of the best line of the day that the ghost follows

    // Hooks for the program: `onBestLine` hears the day's new best attempt (day, score, its line: x, y
    // of the car every trackStep seconds), so that it can be kept with the attempt's replay;
    // `onDailyDone` hears every daily attempt that ended (the achievements take it).
    static inline std::function<void(const std::string&, float, const std::vector<eng::Vec2>&)> onBestLine;
    static inline std::function<void()> onDailyDone;

    void awake() override;
    void start() override;
    void update() override;
    void on_destroy() override;

    // The daily screen: the day, its board and the player's best. Scene data shows the screen.
    void Refresh();
    // Starts an attempt at today's road from the menu (or the daily screen).
    void Drive();
    // The daily road for `day` from now on, in the loaned car, without starting a run (the command
    // line's --daily; the menu's Play then starts an attempt). False (and a log line) for a bad day.
    bool Begin(const std::string& dayName);
    // The best line of `dayName` to follow (from a kept replay): taken only for the day being driven or
    // today, when it is at least as good as what this session already has.
    void Set_Ghost_Line(const std::string& dayName, float score, std::vector<eng::Vec2> line);

    int32_t Attempts_Today() const; // attempts of `today` (0 when the saved day is another)
    float Best_Today() const;

private:
    void Before_Run();
    void On_State(const GValue& v);
    void End_Daily();
    void Attempt_Over();
    void Move_Ghost();

    std::string lastState_;
    std::vector<eng::Vec2> track_;     // this attempt's line (kept capacity: no allocation while driving)
    std::vector<eng::Vec2> bestLine_;  // the day's best line
    float bestLineScore_ = -1;
    std::string bestLineDay_;
    float nextPoint_ = 0;
    eng::SceneAction<GValue> stateAction_;
};
