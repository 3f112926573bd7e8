// The application manager's ads, rewards and game services: sign-in at the first frame, the top
// banner, interstitial and rewarded video requests and shows, what each reward does, and the
// leaderboard and achievements screens. SDK callbacks come in on SDK threads and are carried out on
// the main thread, where the store and the scene may be touched.
#include "flow/GameManager.h"

#include "engine/log.h"
#include "engine/scene.h"
#include "services/Util_AdMob.h"
#include "services/Util_GooglePlayServices.h"
#include "services/sdk_answers.h"
#include "values/Util_GlobalValues.h"

#include <algorithm>
#include <climits>
#include <cstdint>

void GameManager::start() {
    // The SDKs keep these callbacks for the whole process: they hold the door, which closes when this
    // manager goes, and a handle that reads as none once it is gone.
    std::shared_ptr<MainThreadDoor> door = mainThread_;
    eng::Ref<GameManager> self(this);
    // A replay gives these answers itself, at the frames they came in (services/sdk_answers.h).
    using services::SdkAnswerKind;
    Util_GooglePlayServices::Authenticate([door, self](bool success) {
        door->post([self, success] {
            GameManager* gm = self.get();
            if (gm && services::sdk_answer_arrived({SdkAnswerKind::SignIn, success, {}, 0})) gm->OnSignIn(success);
        });
    });
    Util_AdMob::onRewarded += [door, self](const std::string& type, double amt) {
        door->post([self, type, amt] {
            GameManager* gm = self.get();
            if (gm && services::sdk_answer_arrived({SdkAnswerKind::Reward, true, type, amt})) gm->OnRewareded(type, amt);
        });
    };
}

void GameManager::OnSignIn(bool success) {
    if (success) Util_GlobalValues::Set_Value(GV_PLAYSERV, Util_GlobalValues::Text("CN"), false);
}

void GameManager::Show_AD_Banner() {
    if (topBnr) {
        topBnr->destroy();
        topBnr.reset();
    }
    topBnr = Util_AdMob::Request_Banner(sdk::ads::AdPosition::Top, sdk::ads::AdSize::banner(), ADMOB_BANER());
}

void GameManager::Close_AD_Banner() {
    if (!topBnr) {
        eng::Log::error("Close : Banner not Found", object());
        return;
    }
    topBnr->destroy();
    topBnr.reset();
}

void GameManager::Load_AD_Intertitial() { Util_AdMob::Request_Intertitial(ADMOB_INTER()); }

void GameManager::Show_AD_Intertitial() { Util_AdMob::Show_Intertitial(nullptr); }

void GameManager::Load_AD_Reward() { Util_AdMob::Request_RewardAd(ADMOB_REWRD()); }

void GameManager::Load_AD_Revive() { Util_AdMob::Request_RewardAd(ADMOB_REVIV()); }

void GameManager::Show_AD_Reward() { Util_AdMob::Show_RewardAd(); }

void GameManager::OnRewareded(const std::string& type, double) {
    using GV = Util_GlobalValues;
    // Both rewarded units share one video slot, and every run start puts the revive video in it; a
    // video watched outside the game-over screen (the menu's coin video) can therefore pay "Review".
    // Only the game-over screen has a run to revive; anywhere else the video was watched for coins,
    // so it pays those.
    bool revive = type == "Review";
    if (revive) {
        const std::string* state = GV::As_Text(GV::Get_Value(GV_GAMESTATE));
        if (state && *state == "GG") {
            if (!onReviveReward) {
                eng::Log::warning("OnRewareded : GamePlayManager not Found", object());
                return;
            }
            onReviveReward();
            return;
        }
    } else if (type != "Reward") {
        return;
    }
    const int32_t* coins = GV::As_Int(GV::Get_Value(GV_COIN));
    // Written and committed at once, or a kill before the next commit would take the reward back.
    int64_t paid = int64_t{coins ? *coins : 0} + REWARD_COINS;
    GV::Set_Value(GV_COIN, GV::Int(static_cast<int32_t>(std::min<int64_t>(paid, INT32_MAX))), true);
    GV::Save_Finish();
}

void GameManager::Show_LeaderBoardUI() {
    SendEvent_LeaderBoard();
    Util_GooglePlayServices::Leaderboard_ShowUI(LEADERBOARD_ID());
}

void GameManager::Show_AchievementUI() { Util_GooglePlayServices::Achievement_ShowUI(); }
