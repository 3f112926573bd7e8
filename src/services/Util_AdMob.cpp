/*
 * Requests, shows and closes ads through sdk::ads and passes granted rewards on to the game's
 * listeners. A request uses the test unit id when given none, attaches the log handlers, starts
 * the load and remembers the ad in a static, so that later calls may leave the ad out. Banners and
 * interstitials are made anew for each request, while the rewarded ad is one kept instance.
 * Readiness goes through services::sdk_ready, which lets a replay answer in place of the SDK.
 */
#include "services/Util_AdMob.h"

#include "engine/log.h"
#include "services/sdk_answers.h"

#include <charconv>
#include <cmath>

void Util_AdMob::OnRewardedList::Add(OnRewarded listener) {
    // An empty std::function throws when called, so it is kept out of the list that Invoke runs
    // through.
    if (!listener) return;
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void Util_AdMob::OnRewardedList::Invoke(const std::string& type, double amt) const {
    // The listeners run from a copy with the mutex released, so one of them may call Add or Clear
    // without locking a mutex its own thread already holds. A listener added meanwhile is first
    // called at the next reward, and one cleared meanwhile still gets this one.
    std::vector<OnRewarded> copy;
    {
        std::lock_guard lock(mutex_);
        copy = listeners_;
    }
    for (auto& listener : copy)
        listener(type, amt);
}

size_t Util_AdMob::OnRewardedList::Count() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

void Util_AdMob::OnRewardedList::Clear() {
    std::lock_guard lock(mutex_);
    listeners_.clear();
}

void Util_AdMob::Initialize(const std::string& appID) {
    sdk::ads::initialize(appID.empty() ? testAppID : appID);
}

// Only stores the mode and id; BuildRequest picks them up at the next request.
void Util_AdMob::EnableTestMode(const std::string& deviceId) {
    testModeEnabled = true;
    testDeviceID = deviceId.empty() ? std::string("SIMULATOR") : deviceId;
}

// Returns a reference to one shared object that the next call rewrites, so use the result at once
// and do not let two requests overlap.
const sdk::ads::AdRequest& Util_AdMob::BuildRequest() {
    // The request a fresh builder would make, written over the last one: a banner is requested in the
    // middle of a run, and rebuilding the same request must not allocate there.
    static sdk::ads::AdRequest request;
    bool testMode = testModeEnabled;
    auto& devices = request.test_devices;
    if (!testMode) {
        devices.clear();
    } else {
        // Shrinking or growing to one entry keeps an existing string, and the comparison skips the
        // assignment while the id is unchanged.
        devices.resize(1);
        if (devices[0] != testDeviceID) devices[0] = testDeviceID;
    }
    return request;
}

// Takes the AdEvents base, so one function serves all three kinds of ad. Call it once for each ad
// object.
void Util_AdMob::Subscribe(sdk::ads::AdEvents& ad) {
    ad.on_loaded.subscribe(&HandleOnAdLoaded);
    ad.on_failed_to_load.subscribe(&HandleOnAdFailedToLoad);
    ad.on_opening.subscribe(&HandleOnAdOpened);
    ad.on_closed.subscribe(&HandleOnAdClosed);
    ad.on_leaving_application.subscribe(&HandleOnAdLeavingApplication);
}

std::shared_ptr<sdk::ads::BannerView>
Util_AdMob::Request_Banner(sdk::ads::AdPosition pos, sdk::ads::AdSize size, const std::string& adID) {
    const std::string& unit = adID.empty() ? testAdBannerID : adID;
    auto banner = sdk::ads::BannerView::make(unit, size, pos);
    // The handlers go on before load_ad, because the loaded or failed event comes on the SDK's
    // thread and could otherwise fire before anyone listens.
    Subscribe(*banner);
    banner->load_ad(BuildRequest());
    // Only the newest banner is remembered; to close an older one, pass its pointer to
    // Close_Banner.
    lastReq_Banner = banner;
    return banner;
}

void Util_AdMob::Close_Banner(const std::shared_ptr<sdk::ads::BannerView>& bnr) {
    const auto& banner = bnr ? bnr : lastReq_Banner;
    if (!banner) {
        eng::Log::error("Unable to close Banner, No banner reference");
        return;
    }
    banner->destroy();
}

std::shared_ptr<sdk::ads::InterstitialAd> Util_AdMob::Request_Intertitial(const std::string& adID) {
    const std::string& unit = adID.empty() ? testAdInterID : adID;
    auto ad = sdk::ads::InterstitialAd::make(unit);
    Subscribe(*ad);
    ad->load_ad(BuildRequest());
    lastReq_Intertitial = ad;
    return ad;
}

bool Util_AdMob::Show_Intertitial(const std::shared_ptr<sdk::ads::InterstitialAd>& ad) {
    const auto& inter = ad ? ad : lastReq_Intertitial;
    if (!inter) {
        eng::Log::warning("No Intertitial Request found, Unable to Show Intertitital.");
        return false;
    }
    // The answer may come from a replay, so show() can be reached while is_loaded() is false.
    if (services::sdk_ready(services::SdkAnswerKind::InterstitialReady, inter->is_loaded())) {
        inter->show();
        return true;
    }
    eng::Log::info("Intertitial is Not Loaded Yet.");
    return false;
}

std::shared_ptr<sdk::ads::RewardBasedVideoAd> Util_AdMob::Request_RewardAd(const std::string& adID) {
    const std::string& unit = adID.empty() ? testAdRewardID : adID;
    // The instance is fetched and its handlers attached on the first request only. Later requests
    // reuse it and just load again, possibly for another unit.
    if (!rewardedADsInst) {
        rewardedADsInst = sdk::ads::RewardBasedVideoAd::instance();
        Subscribe(*rewardedADsInst);
        rewardedADsInst->on_started.subscribe(&HandleRewardBasedVideoStarted);
        rewardedADsInst->on_rewarded.subscribe(&HandleRewardBasedVideoRewarded);
    }
    rewardedADsInst->load_ad(BuildRequest(), unit);
    return rewardedADsInst;
}

// Shared by the query and the show. Each call that gets past the null check puts one question
// through sdk_ready, which tapes the answer, so adding or removing a call changes what a recording
// holds.
bool Util_AdMob::RewardAdReady(bool show) {
    if (!rewardedADsInst) {
        eng::Log::warning("No Reward Ad Request found, Unable to Show Reward Ad.");
        return false;
    }
    if (services::sdk_ready(services::SdkAnswerKind::RewardReady, rewardedADsInst->is_loaded())) {
        if (show) rewardedADsInst->show();
        return true;
    }
    eng::Log::info("Reward Ad is Not Loaded Yet.");
    return false;
}

bool Util_AdMob::Can_Show_RewardAd() {
    return RewardAdReady(false);
}

bool Util_AdMob::Show_RewardAd() {
    return RewardAdReady(true);
}

std::string Util_AdMob::AmountText(double amt) {
    if (std::isnan(amt)) return "NaN";
    if (std::isinf(amt)) return amt > 0 ? "Infinity" : "-Infinity";
    if (amt == 0) return "0"; // also for -0
    // Fixed notation with the fewest digits that read back as the same double: 10 -> "10", 2.5 -> "2.5".
    char buf[400];
    // Fixed notation can be long: 1e308 takes 309 characters and 5e-324 takes 326, so 400 holds
    // every finite double. to_chars writes no terminating zero, hence the string is built from the
    // end pointer it returns.
    auto res = std::to_chars(buf, buf + sizeof buf, amt, std::chars_format::fixed);
    if (res.ec != std::errc()) return std::to_string(amt);
    return std::string(buf, res.ptr);
}

void Util_AdMob::HandleOnAdLoaded(const sdk::ads::AdSender&, const sdk::ads::AdEventArgs&) {
    eng::Log::info("HandleAdLoaded event received");
}

void Util_AdMob::HandleOnAdFailedToLoad(const sdk::ads::AdSender&,
                                        const sdk::ads::AdFailedToLoadEventArgs& args) {
    eng::Log::info("HandleFailedToReceiveAd event received with message: " + args.message);
}

void Util_AdMob::HandleOnAdOpened(const sdk::ads::AdSender&, const sdk::ads::AdEventArgs&) {
    eng::Log::info("HandleAdOpened event received");
}

void Util_AdMob::HandleOnAdClosed(const sdk::ads::AdSender&, const sdk::ads::AdEventArgs&) {
    eng::Log::info("HandleAdClosed event received");
}

void Util_AdMob::HandleOnAdLeavingApplication(const sdk::ads::AdSender&, const sdk::ads::AdEventArgs&) {
    eng::Log::info("HandleAdLeavingApplication event received");
}

void Util_AdMob::HandleRewardBasedVideoStarted(const sdk::ads::AdSender&, const sdk::ads::AdEventArgs&) {
    eng::Log::info("HandleRewardBasedVideoStarted event received");
}

// Listeners are called right here, on the thread that delivered the event, after the log line is
// written.
void Util_AdMob::HandleRewardBasedVideoRewarded(const sdk::ads::AdSender&, const sdk::ads::Reward& reward) {
    std::string type = reward.type;
    double amount = reward.amount;
    eng::Log::info("HandleRewardBasedVideoRewarded event received for " + AmountText(amount) + " " + type);
    if (onRewarded.Count() > 0) onRewarded.Invoke(type, amount);
}

// The ids are restored too, since they are public and a test may have changed them.
void Util_AdMob::Reset_For_Tests() {
    testAppID = sdk::ads::kSampleAppId;
    testModeEnabled = false;
    testDeviceID.clear();
    testAdBannerID = sdk::ads::kSampleBannerUnitId;
    lastReq_Banner.reset();
    testAdInterID = sdk::ads::kSampleInterstitialUnitId;
    lastReq_Intertitial.reset();
    testAdRewardID = sdk::ads::kSampleRewardedUnitId;
    // With the instance gone, the next Request_RewardAd fetches it and attaches the handlers
    // again.
    rewardedADsInst.reset();
    onRewarded.Clear();
}
