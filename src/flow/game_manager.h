// The application manager: frame-rate target, the value catalogue registered at start-up (bringing
// the player's saved data back), commits of the preference store at every pause, focus change and
// quit, scene loading and leaving the game.
#pragma once

#include "engine/component.h"

#include <string>

class GameManager : public eng::Component {
public:
    static GameManager* inst;

    // Keys of the value catalogue.
    static constexpr const char* GV_PLAYSERV = "PlayService";
    static constexpr const char* GV_CAROWN = "CarOwn";
    static constexpr const char* GV_CNTRLS = "Controls";
    static constexpr const char* GV_GAMESTATE = "GameState";
    static constexpr const char* GV_BESTSCORE = "BestScore";
    static constexpr const char* GV_SCORE = "Score";
    static constexpr const char* GV_COIN = "Coin";
    static constexpr const char* GV_GEM = "Gem";
    static constexpr const char* GV_REVCOIN = "RevCoin";
    static constexpr const char* GV_REVGEM = "RevGem";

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

    void awake() override;
    void start() override;
    void on_application_pause(bool paused) override;
    void on_application_focus(bool focused) override;
    void on_application_quit() override;

    void LoadScene(int buildIndex);
    void Exit_Game();

private:
    void Register_Catalogue();
};
