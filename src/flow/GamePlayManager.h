// The gameplay manager: runs the game around the driving. It sells and selects vehicles, starts a run
// with a four-second empty road, raises the difficulty while the run goes on, pauses and resumes, takes
// over at the crash, shows the game-over screen with its one revive offer, revives, restarts or returns
// to the menu, keeps the road themes coming, blends the background music, and gives UI controls stable
// forwarders to the player controller of the moment (which is replaced at every vehicle selection).
#pragma once

#include "driving/PlayerController.h"
#include "engine/audio_blender.h"
#include "engine/object.h"
#include "engine/routine.h"
#include "engine/scene.h"
#include "engine/scene_event.h"
#include "scene_utils/Util_Spawner.h"
#include "scene_utils/Util_TargetFollower.h"

#include <cstdint>
#include <functional>
#include <vector>

class GameManager;

class GamePlayManager : public eng::Component {
public:
    static GamePlayManager* inst;

    GameManager* gm = nullptr;
    // The anchor of the run: the player's vehicle is placed at its position, and it follows that vehicle.
    eng::Ref<Util_TargetFollower> follower;
    // The current player controller; the scene starts with a placeholder that the first selection replaces.
    eng::Ref<PlayerController> playerController;
    // Parent of the traffic cars; a revive clears its children.
    eng::Ref<eng::Object> trafficContainer;
    // The opening road section, shown again by every restart and every return to the menu.
    eng::Ref<eng::Object> firstTheme;
    // Road sections that take turns along the road, each placed at its offset, then one loop further
    // every time it has fallen behind (UpdateThemePos).
    std::vector<eng::Ref<eng::Object>> themes;
    std::vector<float> themesOffset; // world units along the road, one per theme
    // World units: the length of road the themes cover together, end to end. Default 2593.
    float loopLength = 2593;
    std::vector<int32_t> carPrice;   // coins, by vehicle id
    std::vector<eng::Ref<eng::Object>> priceTags; // shown while the vehicle is not owned
    // One per vehicle id: the frame on the shop card of the vehicle in use, shown for that vehicle only.
    std::vector<eng::Ref<eng::Object>> selectedFrames;
    // The vehicle id on the road as the player's car (selected or loaned); -1 before the first.
    int32_t roadVehicle = -1;
    static bool isPlaying;
    int32_t startingCoins = 0;
    int32_t endingCoins = 0;
    float startingTime = 0; // scaled seconds; moved later by each pause
    float pauseTime = 0;
    float endingTime = 0;
    std::vector<eng::Ref<eng::Object>> reviveOptions; // one per revive level: video, coins, gems
    int32_t reviveCount = 0;                          // the revive level
    std::vector<const eng::Template*> vehicles;       // the index is the vehicle id
    std::vector<eng::Ref<Util_Spawner>> spawners;     // the first one also receives the difficulty steps
    // Copies of each vehicle template kept built ahead while no run plays, for the traffic a run places
    // (and the next player's car): one more each frame until this many wait. Default 0 (built when
    // placed); 0 to 200.
    int32_t vehiclesBuiltAhead = 0;
    static constexpr int32_t kMaxBuiltAhead = 200;
    // Seconds between difficulty steps of the first spawner. Default 5; a few seconds to a few tens.
    float difficultyIncTimer = 5;
    float diffTimer = 0;
    bool isShowingBNR = false;
    eng::Ref<eng::AudioBlender> bgBlender;
    // Seconds of music position a blend moves per second. Default 1 (as fast as the music plays); tens
    // make a quick sweep.
    float blendSpeed = 1;
    // How many loops each theme has been moved on in this run (the k of its placement).
    std::vector<int32_t> themeLoops;

    // Set by the daily road: called first thing as every run begins (play, restart, revive), so that
    // a daily attempt starts from the origin with the day's seed.
    static inline std::function<void()> beforeRun;

    // The moments of a run, for what keeps books on it (near misses, missions, achievements, the tally):
    // a run starts (OnGamePlay: play, restart and revive), the car has crashed (OnGameOver, before the
    // run's data is committed), the game-over screen comes up (ShowOver, after the best score), a vehicle
    // is bought, a revive is paid or granted. Subscribers hold Refs: a list outlives its subscribers.
    static inline eng::CallbackList<> onRunStart, onCrash, onShowOver, onPurchase, onRevive;

    void awake() override;
    void start() override;
    void update() override;
    void on_destroy() override;

    void OnSelectVehicle(int id);
    // Puts vehicles[id] on the road as the player's car without buying it or changing the shop's
    // selection (the daily road's loaned car, and the player's own car back after it); no event.
    void OnLoanVehicle(int id);
    // A new copy of vehicles[id] at the top of the scene hierarchy, placed as the template is; none
    // (with an error line) for an id outside the list.
    eng::Object* Get_Vehicle(int id);
    void OnGamePlay();
    void Traffic_Start();
    void UpdateThemePos(int id);
    void OnGamePause();
    void OnGameResume();
    void OnGameOver();
    void ShowOver();
    void Revive();
    void Continue();
    void Restart();
    void OnQuit();
    void BG_BlendTime(float blendTo);

    void X_Set_Throttle(float value);
    void X_Set_Breaks(float value);
    void X_Set_Steer(float value);
    void X_Set_Boost(float value);
    void X_Switch_Lane(int value);
    void X_Set_Lane(int value);
    void X_OnSwipe(eng::Vec2 dir, float dist);

private:
    eng::Routine Start_Blending(float blendTo);
    void Place_Themes(float runStart);
    void Place_Player(eng::Vec3 at);
    void Put_On_Road(size_t id); // the selected or loaned vehicle becomes the player's car
    void Set_Spawning(bool on);
    void Clear_Traffic(); // every child of trafficContainer, out of the world at once and destroyed
    void Clear_Pickups(); // every pickup on the road back to its pool (or gone, when it has none)
    void Clear_Difficulty();
    void Show_Selected(size_t id); // the selection frame on vehicle id's card, off on every other
    void Run_Report();
    void Show_Interstitial_If_Due();
};
