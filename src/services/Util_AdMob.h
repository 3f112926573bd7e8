// The game's one door to the mobile ads SDK: initialisation, test mode, banner, interstitial and
// rewarded video requests and shows, a log line for every ad event, and granted rewards handed to
// the game through `onRewarded`. The handlers run on the SDK's thread; listeners that touch the game
// must hand their work to the main thread themselves.
#pragma once

#include "sdk/ads.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Util_AdMob {
  public:
    Util_AdMob() = delete;

    using OnRewarded = std::function<void(const std::string& type, double amt)>;

    // Listeners of a granted reward, called in the order they subscribed. Subscribing and calling may
    // happen on different threads.
    class OnRewardedList {
      public:
        void Add(OnRewarded listener);
        OnRewardedList& operator+=(OnRewarded listener) {
            Add(std::move(listener));
            return *this;
        }
        // Calls every listener; an empty list is not called at all.
        void Invoke(const std::string& type, double amt) const;
        size_t Count() const;
        void Clear();

      private:
        mutable std::mutex mutex_;
        std::vector<OnRewarded> listeners_;
    };

    static inline std::string testAppID = sdk::ads::kSampleAppId;
    static inline bool testModeEnabled = false;
    static inline std::string testDeviceID;
    static inline std::string testAdBannerID = sdk::ads::kSampleBannerUnitId;
    static inline std::shared_ptr<sdk::ads::BannerView> lastReq_Banner;
    static inline std::string testAdInterID = sdk::ads::kSampleInterstitialUnitId;
    static inline std::shared_ptr<sdk::ads::InterstitialAd> lastReq_Intertitial;
    static inline std::string testAdRewardID = sdk::ads::kSampleRewardedUnitId;
    static inline std::shared_ptr<sdk::ads::RewardBasedVideoAd> rewardedADsInst;
    static inline OnRewardedList onRewarded;

    static void Initialize(const std::string& appID = {});
    static void EnableTestMode(const std::string& deviceId = {});
    static std::shared_ptr<sdk::ads::BannerView>
    Request_Banner(sdk::ads::AdPosition pos, sdk::ads::AdSize size, const std::string& adID = {});
    static void Close_Banner(const std::shared_ptr<sdk::ads::BannerView>& bnr = nullptr);
    static std::shared_ptr<sdk::ads::InterstitialAd> Request_Intertitial(const std::string& adID = {});
    static bool Show_Intertitial(const std::shared_ptr<sdk::ads::InterstitialAd>& ad = nullptr);
    static std::shared_ptr<sdk::ads::RewardBasedVideoAd> Request_RewardAd(const std::string& adID = {});
    static bool Can_Show_RewardAd();
    static bool Show_RewardAd();
    // Back to the state of a fresh process (tests only).
    static void Reset_For_Tests();

  private:
    // Text of a reward amount in the reward log line: whole amounts without a decimal point.
    static std::string AmountText(double amt);
    static const sdk::ads::AdRequest& BuildRequest();
    static void Subscribe(sdk::ads::AdEvents& ad);
    static bool RewardAdReady(bool show);

    static void HandleOnAdLoaded(const sdk::ads::AdSender& sender, const sdk::ads::AdEventArgs& args);
    static void HandleOnAdFailedToLoad(const sdk::ads::AdSender& sender,
                                       const sdk::ads::AdFailedToLoadEventArgs& args);
    static void HandleOnAdOpened(const sdk::ads::AdSender& sender, const sdk::ads::AdEventArgs& args);
    static void HandleOnAdClosed(const sdk::ads::AdSender& sender, const sdk::ads::AdEventArgs& args);
    static void HandleOnAdLeavingApplication(const sdk::ads::AdSender& sender,
                                             const sdk::ads::AdEventArgs& args);
    static void HandleRewardBasedVideoStarted(const sdk::ads::AdSender& sender,
                                              const sdk::ads::AdEventArgs& args);
    static void HandleRewardBasedVideoRewarded(const sdk::ads::AdSender& sender,
                                               const sdk::ads::Reward& reward);
};
