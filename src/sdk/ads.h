// Local stand-in for the mobile ads SDK: initialisation, ad requests with test devices, banners,
// interstitials and the one shared rewarded video object. Loads complete after a latency and fill
// by a seeded draw; shows run opening .. closed over a show time. Every ad event is raised on the
// ads thread, never on the caller's.
#pragma once

#include "sdk/event_thread.h"
#include "sdk/inline_text.h"
#include "sdk/settings.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdk::ads {

// The SDK's published sample identifiers, which always fill in test traffic.
inline constexpr const char* kSampleAppId = "pub-sample-4417000000000000~7700000001";
inline constexpr const char* kSampleBannerUnitId = "pub-sample-4417000000000000/1100000001";
inline constexpr const char* kSampleInterstitialUnitId = "pub-sample-4417000000000000/2200000002";
inline constexpr const char* kSampleRewardedUnitId = "pub-sample-4417000000000000/3300000003";

// The message of a load that the network could not fill.
inline constexpr const char* kNoFillMessage = "No fill";

enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };
const char* ad_position_name(AdPosition position);

struct AdSize {
    int width = 320;
    int height = 50;
    // Standard sizes, in density-independent pixels.
    static constexpr AdSize banner() { return {320, 50}; }
    static constexpr AdSize large_banner() { return {320, 100}; }
    static constexpr AdSize medium_rectangle() { return {300, 250}; }
};

struct AdRequest {
    std::vector<std::string> test_devices;
};

class AdRequestBuilder {
  public:
    AdRequestBuilder& add_test_device(const std::string& device_id);
    AdRequest build() const;

  private:
    AdRequest request_;
};

enum class AdKind { Banner, Interstitial, RewardedVideo };
const char* ad_kind_name(AdKind kind);

// Who raised an event: the ad's kind, its unit and its serial number (one per ad made in this run).
struct AdSender {
    AdKind kind = AdKind::Banner;
    InlineText unit_id;
    int serial = 0;
};

struct AdEventArgs {};
struct AdFailedToLoadEventArgs {
    std::string message;
};
struct Reward {
    std::string type;
    double amount = 0;
};

// A multicast event. Subscribing may happen on any thread while the ads thread raises it. The first
// handlers are kept in place: a new ad gets its handlers in the game's frame, and a frame should not
// allocate for them.
template <class Args> class AdEvent {
  public:
    using Handler = std::function<void(const AdSender&, const Args&)>;
    void subscribe(Handler handler) {
        if (!handler) return;
        std::lock_guard lock(mutex_);
        if (count_ < kKeptInPlace)
            first_[count_] = std::move(handler);
        else
            more_.push_back(std::move(handler));
        ++count_;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Calls copies of the handlers, outside the lock: a handler may subscribe another.
    void raise(const AdSender& sender, const Args& args) const {
        std::array<Handler, kKeptInPlace> first;
        std::vector<Handler> more;
        size_t n = 0;
        {
            std::lock_guard lock(mutex_);
            n = count_ < kKeptInPlace ? count_ : kKeptInPlace;
            for (size_t i = 0; i < n; ++i)
                first[i] = first_[i];
            more = more_;
        }
        for (size_t i = 0; i < n; ++i)
            first[i](sender, args);
        for (auto& h : more)
            h(sender, args);
    }

  private:
    static constexpr size_t kKeptInPlace = 2;
    mutable std::mutex mutex_;
    std::array<Handler, kKeptInPlace> first_;
    std::vector<Handler> more_;
    size_t count_ = 0;
};

// The five events every ad kind raises.
struct AdEvents {
    AdEvent<AdEventArgs> on_loaded;
    AdEvent<AdFailedToLoadEventArgs> on_failed_to_load;
    AdEvent<AdEventArgs> on_opening;
    AdEvent<AdEventArgs> on_closed;
    AdEvent<AdEventArgs> on_leaving_application;
};

void initialize(const std::string& app_id);

// Load state of one ad, guarded by the stand-in's lock. A newer load supersedes an older one still
// in flight: the older completion is dropped.
struct AdLoadState {
    bool loaded = false;
    bool destroyed = false;
    uint64_t generation = 0;
    InlineText unit_id;
};
struct AdAccess;

class BannerView : public AdEvents, public std::enable_shared_from_this<BannerView> {
  public:
    static std::shared_ptr<BannerView> make(const std::string& unit_id, AdSize size, AdPosition position);
    void load_ad(const AdRequest& request);
    // A destroyed banner leaves the screen and raises no further events.
    void destroy();
    bool is_loaded() const;
    bool is_destroyed() const;
    AdSender sender() const { return sender_; }
    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }

    BannerView(AdSender sender, AdSize size, AdPosition position)
        : sender_(std::move(sender)), size_(size), position_(position) {}

  private:
    friend struct AdAccess;
    AdSender sender_;
    AdSize size_;
    AdPosition position_;
    AdLoadState state_;
};

class InterstitialAd : public AdEvents, public std::enable_shared_from_this<InterstitialAd> {
  public:
    static std::shared_ptr<InterstitialAd> make(const std::string& unit_id);
    void load_ad(const AdRequest& request);
    bool is_loaded() const;
    // Ignored unless loaded; an interstitial shows once.
    void show();
    AdSender sender() const { return sender_; }

    explicit InterstitialAd(AdSender sender) : sender_(std::move(sender)) {}

  private:
    friend struct AdAccess;
    AdSender sender_;
    AdLoadState state_;
};

// The single rewarded video object of the SDK. Every load, whatever its unit, replaces what it holds.
class RewardBasedVideoAd : public AdEvents, public std::enable_shared_from_this<RewardBasedVideoAd> {
  public:
    static std::shared_ptr<RewardBasedVideoAd> instance();
    void load_ad(const AdRequest& request, const std::string& unit_id);
    bool is_loaded() const;
    // Ignored unless loaded; the video is used up by showing it.
    void show();
    // Unit of the latest load, empty before any.
    std::string unit_id() const;

    AdEvent<AdEventArgs> on_started;
    AdEvent<Reward> on_rewarded;

    explicit RewardBasedVideoAd(int serial) : serial_(serial) {}

  private:
    friend struct AdAccess;
    int serial_;
    AdLoadState state_;
};

// What the ads put on the screen now, for the front-end to draw: the latest banner while it is
// loaded and not destroyed, and the full-screen ad being shown, with its stand-in clock times.
struct OnScreen {
    bool banner = false;
    AdPosition banner_position = AdPosition::Top;
    AdSize banner_size;
    bool fullscreen = false;
    AdKind fullscreen_kind = AdKind::Interstitial;
    double opened_at = 0, closes_at = 0, now = 0;
};
OnScreen on_screen();

// Lifecycle and script controls, driven by sdk::start / sdk::shutdown (sdk.h).
void start(const AdsSettings& settings, uint64_t seed, ClockMode mode,
           std::chrono::steady_clock::time_point epoch);
void stop();
EventThread& thread();
void set_fill(bool on);
void set_latency(double seconds);
AdsSettings settings();
nlohmann::json dump();

} // namespace sdk::ads
