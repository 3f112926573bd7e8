#include "sdk/ads.h"

#include "engine/log.h"
#include "sdk/kept_list.h"

#include <random>

namespace sdk::ads {

using nlohmann::json;

namespace {

struct State {
    std::mutex mutex;
    bool running = false;
    AdsSettings settings;
    std::mt19937_64 rng;
    int next_serial = 1;
    bool initialized = false;
    std::string app_id;
    std::shared_ptr<RewardBasedVideoAd> rewarded;
    std::weak_ptr<BannerView> banner; // the latest made
    bool fullscreen = false;
    AdKind fullscreen_kind = AdKind::Interstitial;
    double opened_at = 0, closes_at = 0;
    // What the dump shows, in the order it happened (the newest entries of each).
    KeptList initializations;
    KeptList requests;
    KeptList shows;
    KeptList rewards;
    KeptList events;
    KeptList destroyed;
};

State& state() {
    static State s;
    return s;
}

// Same bits on every platform, unlike the standard distributions.
double draw(std::mt19937_64& rng) {
    return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

void set_fullscreen(AdKind kind, double seconds) {
    auto& s = state();
    double now = thread().now();
    std::lock_guard lock(s.mutex);
    s.fullscreen = true;
    s.fullscreen_kind = kind;
    s.opened_at = now;
    s.closes_at = now + seconds;
}

void clear_fullscreen() {
    std::lock_guard lock(state().mutex);
    state().fullscreen = false;
}

void warn_not_started(const char* what) {
    eng::Log::warning(std::string("ads stand-in: ") + what + " ignored, the SDK stand-in is not started");
}

json sender_json(const AdSender& sender) {
    return json{{"kind", ad_kind_name(sender.kind)}, {"unit", sender.unit_id}, {"serial", sender.serial}};
}

// Call with the lock held.
void record_event_locked(State& s, const AdSender& sender, const char* name, const std::string& detail = {}) {
    json e = sender_json(sender);
    e["event"] = name;
    e["time"] = thread().now();
    if (!detail.empty()) e["detail"] = detail;
    s.events.push_back(std::move(e));
}

template <class Args>
void raise(const AdEvent<Args>& event, const AdSender& sender, const Args& args, const char* name,
           const std::string& detail = {}) {
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        record_event_locked(s, sender, name, detail);
    }
    event.raise(sender, args);
}

} // namespace

struct AdAccess {
    template <class Ad> static AdLoadState& load_state(Ad& ad) { return ad.state_; }
    static AdSender sender(const BannerView& ad) { return ad.sender_; }
    static AdSender sender(const InterstitialAd& ad) { return ad.sender_; }
    static AdSender sender(const RewardBasedVideoAd& ad) {
        return AdSender{AdKind::RewardedVideo, ad.state_.unit_id, ad.serial_};
    }

    // Starts a load of `ad` for `unit_id`; the outcome arrives on the ads thread after the latency.
    template <class Ad>
    static void begin_load(const std::shared_ptr<Ad>& ad, const AdRequest& request,
                           const std::string& unit_id) {
        auto& s = state();
        double now = thread().now();
        double delay = 0;
        bool filled = false;
        uint64_t generation = 0;
        size_t index = 0;
        AdSender from;
        {
            std::lock_guard lock(s.mutex);
            if (!s.running) {
                warn_not_started("ad load");
                return;
            }
            AdLoadState& ls = ad->state_;
            if (ls.destroyed) return;
            // Both draws are taken on every load so that a later change of fill or latency does not
            // shift the sequence that other loads see.
            double fill_draw = draw(s.rng);
            double latency_draw = draw(s.rng);
            filled = fill_draw < s.settings.fill_rate;
            double lo = s.settings.load_seconds_min;
            double hi = s.settings.load_seconds_max;
            delay = hi > lo ? lo + (hi - lo) * latency_draw : lo;
            if (!(delay > 0)) delay = 0;
            generation = ++ls.generation;
            ls.loaded = false;
            ls.unit_id = unit_id;
            from = sender(*ad);
            index = s.requests.size();
            json r = sender_json(from);
            r["test_devices"] = request.test_devices;
            r["time"] = now;
            r["due"] = now + delay;
            r["result"] = "pending";
            s.requests.push_back(std::move(r));
        }
        thread().schedule_after(delay, [ad, from, generation, filled, index] {
            auto& st = state();
            {
                std::lock_guard lock(st.mutex);
                AdLoadState& ls = ad->state_;
                if (ls.destroyed || ls.generation != generation) {
                    st.requests[index]["result"] = ls.destroyed ? "destroyed" : "superseded";
                    return;
                }
                ls.loaded = filled;
                st.requests[index]["result"] = filled ? "loaded" : "failed";
            }
            if (filled)
                raise(ad->on_loaded, from, AdEventArgs{}, "loaded");
            else
                raise(ad->on_failed_to_load, from, AdFailedToLoadEventArgs{kNoFillMessage}, "failed_to_load",
                      kNoFillMessage);
        });
    }

    // Takes the loaded ad off the shelf for showing; false when there is nothing to show.
    template <class Ad> static bool begin_show(const std::shared_ptr<Ad>& ad, AdSender& from) {
        auto& s = state();
        double now = thread().now();
        std::lock_guard lock(s.mutex);
        if (!s.running) {
            warn_not_started("ad show");
            return false;
        }
        AdLoadState& ls = ad->state_;
        if (!ls.loaded || ls.destroyed) return false;
        ls.loaded = false;
        from = sender(*ad);
        json e = sender_json(from);
        e["time"] = now;
        s.shows.push_back(std::move(e));
        return true;
    }
};

const char* ad_position_name(AdPosition position) {
    switch (position) {
    case AdPosition::Top:
        return "top";
    case AdPosition::Bottom:
        return "bottom";
    case AdPosition::TopLeft:
        return "top_left";
    case AdPosition::TopRight:
        return "top_right";
    case AdPosition::BottomLeft:
        return "bottom_left";
    case AdPosition::BottomRight:
        return "bottom_right";
    case AdPosition::Center:
        return "center";
    }
    return "top";
}

const char* ad_kind_name(AdKind kind) {
    switch (kind) {
    case AdKind::Banner:
        return "banner";
    case AdKind::Interstitial:
        return "interstitial";
    case AdKind::RewardedVideo:
        return "rewarded_video";
    }
    return "banner";
}

AdRequestBuilder& AdRequestBuilder::add_test_device(const std::string& device_id) {
    request_.test_devices.push_back(device_id);
    return *this;
}

AdRequest AdRequestBuilder::build() const {
    return request_;
}

void initialize(const std::string& app_id) {
    auto& s = state();
    double now = thread().now();
    std::lock_guard lock(s.mutex);
    s.initialized = true;
    s.app_id = app_id;
    s.initializations.push_back(json{{"app_id", app_id}, {"time", now}});
}

namespace {
int take_serial() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.next_serial++;
}
} // namespace

std::shared_ptr<BannerView> BannerView::make(const std::string& unit_id, AdSize size, AdPosition position) {
    auto banner =
        std::make_shared<BannerView>(AdSender{AdKind::Banner, unit_id, take_serial()}, size, position);
    banner->state_.unit_id = unit_id;
    {
        std::lock_guard lock(state().mutex);
        state().banner = banner;
    }
    return banner;
}

void BannerView::load_ad(const AdRequest& request) {
    AdAccess::begin_load(shared_from_this(), request, sender_.unit_id);
}

void BannerView::destroy() {
    auto& s = state();
    double now = thread().now();
    std::lock_guard lock(s.mutex);
    if (state_.destroyed) return;
    state_.destroyed = true;
    state_.loaded = false;
    json e = sender_json(sender_);
    e["time"] = now;
    s.destroyed.push_back(std::move(e));
}

bool BannerView::is_loaded() const {
    std::lock_guard lock(state().mutex);
    return state_.loaded;
}

bool BannerView::is_destroyed() const {
    std::lock_guard lock(state().mutex);
    return state_.destroyed;
}

std::shared_ptr<InterstitialAd> InterstitialAd::make(const std::string& unit_id) {
    auto ad = std::make_shared<InterstitialAd>(AdSender{AdKind::Interstitial, unit_id, take_serial()});
    ad->state_.unit_id = unit_id;
    return ad;
}

void InterstitialAd::load_ad(const AdRequest& request) {
    AdAccess::begin_load(shared_from_this(), request, sender_.unit_id);
}

bool InterstitialAd::is_loaded() const {
    std::lock_guard lock(state().mutex);
    return state_.loaded;
}

void InterstitialAd::show() {
    auto self = shared_from_this();
    AdSender from;
    if (!AdAccess::begin_show(self, from)) return;
    double shown_for = settings().interstitial_show_seconds;
    set_fullscreen(AdKind::Interstitial, shown_for);
    thread().schedule_after(0, [self, from] { raise(self->on_opening, from, AdEventArgs{}, "opening"); });
    thread().schedule_after(shown_for, [self, from] {
        clear_fullscreen();
        raise(self->on_closed, from, AdEventArgs{}, "closed");
    });
}

std::shared_ptr<RewardBasedVideoAd> RewardBasedVideoAd::instance() {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.rewarded) {
        int serial = s.next_serial++;
        s.rewarded = std::make_shared<RewardBasedVideoAd>(serial);
    }
    return s.rewarded;
}

void RewardBasedVideoAd::load_ad(const AdRequest& request, const std::string& unit_id) {
    AdAccess::begin_load(shared_from_this(), request, unit_id);
}

bool RewardBasedVideoAd::is_loaded() const {
    std::lock_guard lock(state().mutex);
    return state_.loaded;
}

std::string RewardBasedVideoAd::unit_id() const {
    std::lock_guard lock(state().mutex);
    return state_.unit_id;
}

void RewardBasedVideoAd::show() {
    auto self = shared_from_this();
    AdSender from;
    if (!AdAccess::begin_show(self, from)) return;
    // The reward item is the one the network has configured for the unit that was loaded.
    AdsSettings config = settings();
    Reward reward{config.default_reward.type, config.default_reward.amount};
    if (auto it = config.rewards.find(from.unit_id); it != config.rewards.end())
        reward = Reward{it->second.type, it->second.amount};
    double shown_for = config.rewarded_show_seconds;
    set_fullscreen(AdKind::RewardedVideo, shown_for);
    thread().schedule_after(0, [self, from] {
        raise(self->on_opening, from, AdEventArgs{}, "opening");
        raise(self->on_started, from, AdEventArgs{}, "started");
    });
    thread().schedule_after(shown_for, [self, from, reward] {
        auto& s = state();
        {
            std::lock_guard lock(s.mutex);
            json r = sender_json(from);
            r["type"] = reward.type;
            r["amount"] = reward.amount;
            r["time"] = thread().now();
            s.rewards.push_back(std::move(r));
        }
        raise(self->on_rewarded, from, reward, "rewarded", reward.type);
        clear_fullscreen();
        raise(self->on_closed, from, AdEventArgs{}, "closed");
    });
}

EventThread& thread() {
    static EventThread t("ads");
    return t;
}

void start(const AdsSettings& settings, uint64_t seed, ClockMode mode,
           std::chrono::steady_clock::time_point epoch) {
    stop();
    start_stand_in(state(), thread(), mode, epoch, [&](State& s) {
        s.settings = settings;
        s.rng.seed(seed);
        s.next_serial = 1;
        s.initialized = false;
        s.app_id.clear();
        s.rewarded.reset();
        s.banner.reset();
        s.fullscreen = false;
        s.initializations = json::array();
        s.requests = json::array();
        s.shows = json::array();
        s.rewards = json::array();
        s.events = json::array();
        s.destroyed = json::array();
    });
}

void stop() {
    stop_stand_in(state(), thread());
    std::shared_ptr<RewardBasedVideoAd> old;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        old.swap(s.rewarded);
    }
}

void set_fill(bool on) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.settings.fill_rate = on ? 1.0 : 0.0;
}

void set_latency(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.settings.load_seconds_min = seconds;
    s.settings.load_seconds_max = seconds;
}

AdsSettings settings() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.settings;
}

OnScreen on_screen() {
    auto& s = state();
    OnScreen o;
    o.now = thread().now();
    std::shared_ptr<BannerView> b;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) return o;
        b = s.banner.lock();
        o.fullscreen = s.fullscreen;
        o.fullscreen_kind = s.fullscreen_kind;
        o.opened_at = s.opened_at;
        o.closes_at = s.closes_at;
        if (b) {
            const AdLoadState& ls = AdAccess::load_state(*b);
            o.banner = ls.loaded && !ls.destroyed;
            o.banner_position = b->position();
            o.banner_size = b->size();
        }
    }
    return o;
}

json dump() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    json rewarded = nullptr;
    if (s.rewarded) {
        AdSender who = AdAccess::sender(*s.rewarded);
        rewarded = json{{"serial", who.serial},
                        {"unit", who.unit_id},
                        {"loaded", AdAccess::load_state(*s.rewarded).loaded}};
    }
    return json{
        {"initialized", s.initialized}, {"app_id", s.app_id},       {"initializations", s.initializations},
        {"requests", s.requests},       {"shows", s.shows},         {"rewards", s.rewards},
        {"events", s.events},           {"destroyed", s.destroyed}, {"rewarded_video", rewarded},
        {"settings", s.settings}};
}

} // namespace sdk::ads
