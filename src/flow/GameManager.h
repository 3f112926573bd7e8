// The application manager: frame-rate target, the ads and analytics start-up, the value catalogue
// registered at start-up (bringing the player's saved data back), commits of the preference store at
// every pause, focus change and quit, scene loading and leaving the game; the ad, reward and
// game-services operations (GameManager_Ads.cpp) and every analytics event the game reports
// (GameManager_Analytics.cpp).
#pragma once

#include "engine/component.h"
#include "engine/main_queue.h"
#include "sdk/ads.h"
#include "values/keys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class GameManager : public eng::Component {
public:
    static GameManager* inst;

    // Keys of the value catalogue (values/keys.h holds them for every layer).
    static constexpr const char* GV_PLAYSERV = values::keys::PlayService;
    static constexpr const char* GV_CAROWN = values::keys::CarOwn;
    static constexpr const char* GV_CNTRLS = values::keys::Controls;
    static constexpr const char* GV_GAMESTATE = values::keys::GameState;
    static constexpr const char* GV_BESTSCORE = values::keys::BestScore;
    static constexpr const char* GV_SCORE = values::keys::Score;
    static constexpr const char* GV_COIN = values::keys::Coin;
    static constexpr const char* GV_GEM = values::keys::Gem;
    static constexpr const char* GV_REVCOIN = values::keys::RevCoin;
    static constexpr const char* GV_REVGEM = values::keys::RevGem;

    // Deployment settings (settings file, "deployment" section), read when the class is first used.
    static const std::string& ADMOB_APPID();
    static const std::string& ADMOB_BANER();
    static const std::string& ADMOB_INTER();
    static const std::string& ADMOB_REWRD();
    static const std::string& ADMOB_REVIV();
    static const std::string& TEST_DEVICE_ID();
    static const std::string& LEADERBOARD_ID();

    // Scaled seconds since start after which the top banner, and the interstitial on restart or quit, show.
    static float AD_TOPBNR_TIME;
    static float AD_RESTINTER_TIME;

    // Coins a coin-reward video pays.
    static constexpr int32_t REWARD_COINS = 30;

    // The top banner currently requested; none until the first Show_AD_Banner and after Close_AD_Banner.
    std::shared_ptr<sdk::ads::BannerView> topBnr;

    // Set by the gameplay manager when it is created: raises its revive level by one and starts the
    // run again where the player crashed. While it is unset a revive reward has nothing to revive.
    static inline std::function<void()> onReviveReward;

    void awake() override;
    void start() override;
    void on_destroy() override;
    void on_application_pause(bool paused) override;
    void on_application_focus(bool focused) override;
    void on_application_quit() override;

    void LoadScene(int buildIndex);
    void Exit_Game();

    // Ads, rewards and game services.
    void Show_AD_Banner();
    void Close_AD_Banner();
    void Load_AD_Intertitial();
    void Show_AD_Intertitial();
    void Load_AD_Reward();
    void Load_AD_Revive();
    void Show_AD_Reward();
    void OnRewareded(const std::string& type, double amt);
    // The sign-in result, on the main thread: from the game-services SDK's callback, or from a replay.
    void OnSignIn(bool success);
    void Show_LeaderBoardUI();
    void Show_AchievementUI();

    // Analytics events.
    void SendEvent_Exit(const std::string& type, float stayTime);
    void SendEvent_LeaderBoard();
    void SendEvent_SelectedCar(const std::string& vehicle);
    void SendEvent_Music(bool status);
    void SendEvent_Controls();
    void SendEvent_AboutGame();
    void SendEvent_Pickup(const std::string& type);
    void SendEvent_Explode(const std::string& collInfo, float distance, float speed, int32_t lane);
    void SendEvent_Depleted(const std::string& vehicle, float distance, float time);
    void SendEvent_Revive(const std::string& type);
    void SendEvent_Restart(float playduration, float distance, int32_t collectedCoins);
    void Send_TestEvent();
    // Events of the daily road, the daily reward and the lesson, beside the catalogue above.
    void SendEvent_DailyAttempt(const std::string& day, int32_t attempt); // "IG_DailyAttempt"
    void SendEvent_DailyReward(int32_t streak, int32_t coins);             // "MM_DailyReward"
    // The first run's lesson is over: whether the player changed lanes and boosted (or the hints ran out
    // of patience), and its seconds. "IG_Tutorial"
    void SendEvent_Tutorial(bool changedLane, bool boosted, float seconds);
    void SendEvent_BuyCosmetic(const std::string& item, int32_t vehicle, int32_t gems); // "MM_BuyCosmetic"
    void SendEvent_BuyAnswer(const std::string& what, bool yes);           // "MM_BuyAnswer"

private:
    // The way from an SDK thread back to this manager's scene. SDK callbacks hold it for as long as
    // the SDK keeps them, which can be longer than the scene lives, so it closes when the manager goes.
    struct MainThreadDoor {
        explicit MainThreadDoor(eng::MainThreadQueue* q) : queue(q) {}
        void post(std::function<void()> work) {
            std::lock_guard lock(mutex);
            if (queue) queue->post(std::move(work));
        }
        void close() {
            std::lock_guard lock(mutex);
            queue = nullptr;
        }
        std::mutex mutex;
        eng::MainThreadQueue* queue;
    };

    void Register_Catalogue();

    std::shared_ptr<MainThreadDoor> mainThread_;
};
