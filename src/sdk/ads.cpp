/*
 * Runs ads from load to close: a load draws its outcome from a seeded generator and reports it
 * later on the ads thread, and a show uses up the loaded ad and schedules its opening and closing
 * there. One state object holds the settings, the screen state and the log that the dump prints,
 * and its mutex also guards the load state kept inside the ads. That mutex is not recursive, so
 * code holding it must not call functions that take it, such as raise() or settings(). Event
 * handlers run with it released, so they may load or show ads in turn.
 */
#include "sdk/ads.h"

#include "engine/log.h"
#include "sdk/kept_list.h"

#include <cstdint>
#include <random>

namespace sdk::ads {

using nlohmann::json;

namespace {

json sender_json(const AdSender& sender) {
    return json{{"kind", ad_kind_name(sender.kind)}, {"unit", sender.unit_id}, {"serial", sender.serial}};
}

// A load request. Requests are made in the game's frames, so the record is kept as it is; the first
// test device is kept in place (a request names one at most) and any further ones on the heap.
struct RequestRecord {
    AdSender from;
    // Counts the first device too: with three devices, `first_device` holds one and `more_devices`
    // holds two.
    size_t devices = 0;
    InlineText first_device;
    std::vector<std::string> more_devices;
    double time = 0, due = 0;
    // Points at a string literal, so nothing is owned or copied here. The delayed half of
    // begin_load replaces it once the outcome is known.
    const char* result = "pending";
};

void to_json(json& out, const RequestRecord& r) {
    out = sender_json(r.from);
    json devices = json::array();
    // Index 0 reads the in-place text, and the rest are shifted by one: device 2 of three is
    // more_devices[1].
    for (size_t i = 0; i < r.devices; ++i)
        devices.push_back(i == 0 ? r.first_device.str() : r.more_devices[i - 1]);
    out["test_devices"] = std::move(devices);
    out["time"] = r.time;
    out["due"] = r.due;
    out["result"] = r.result;
}

// An event raised: a banner's load outcome arrives in the middle of a run.
struct EventRecord {
    AdSender from;
    // Kept as a bare pointer, so callers of raise() must pass a name that outlives the log, such
    // as a literal.
    const char* event = "";
    double time = 0;
    InlineText detail;
};

void to_json(json& out, const EventRecord& r) {
    out = sender_json(r.from);
    out["event"] = r.event;
    out["time"] = r.time;
    // Left out when there is nothing to add; failed loads give their message here and rewards
    // their type.
    if (!r.detail.empty()) out["detail"] = r.detail;
}

// An ad shown or destroyed, and when.
struct SeenRecord {
    AdSender from;
    double time = 0;
};

void to_json(json& out, const SeenRecord& r) {
    out = sender_json(r.from);
    out["time"] = r.time;
}

struct State {
    // Guards the fields below and the AdLoadState of the ads, so that an ad's state and its log
    // entry change together.
    std::mutex mutex;
    bool running = false;
    AdsSettings settings;
    std::mt19937_64 rng;
    // Shared by the three ad kinds, so a serial identifies one ad within a run whatever its kind.
    int next_serial = 1;
    bool initialized = false;
    std::string app_id;
    std::shared_ptr<RewardBasedVideoAd> rewarded;
    // Weak, so that being the latest does not keep a banner alive after the game lets go of it.
    std::weak_ptr<BannerView> banner; // the latest made
    bool fullscreen = false;
    // This and the two times mean something only while `fullscreen` is true; clear_fullscreen
    // leaves their old values behind.
    AdKind fullscreen_kind = AdKind::Interstitial;
    double opened_at = 0, closes_at = 0;
    // What the dump shows, in the order it happened (the newest entries of each).
    KeptList initializations;
    KeptRecords<RequestRecord> requests;
    KeptRecords<SeenRecord> shows;
    KeptList rewards;
    KeptRecords<EventRecord> events;
    KeptRecords<SeenRecord> destroyed;
};

State& state() {
    static State s;
    return s;
}

// Room for the ads made while the game plays. A banner is made two minutes into a run, in a frame, so
// its shared block (the view and its reference counts) comes from blocks kept here. A block comes back
// when the last reference goes, on whichever thread; while all are taken, the heap serves.
class AdBlocks {
  public:
    static constexpr size_t kBlockBytes = 1024;
    static constexpr size_t kBlocks = 8; // a banner, an interstitial and the ones still held by events

    AdBlocks() {
        for (size_t i = 0; i < kBlocks; ++i)
            free_[i] = kBlocks - 1 - i; // the first block is taken first
    }
    void* take(size_t bytes) {
        if (bytes <= kBlockBytes) {
            std::lock_guard lock(mutex_);
            // The free list is a stack of block indices, so the block given back last is the next
            // one taken.
            if (free_count_ > 0) return room_[free_[--free_count_]];
        }
        return ::operator new(bytes);
    }
    void give(void* p) {
        // Compared as addresses: a pointer into room_[0] may not be moved past its own block.
        uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(&room_[0][0]);
        // The subtraction is unsigned, so an address below the room wraps to a huge offset and
        // this one comparison rejects both sides. An offset of 2048 divided by 1024 gives back
        // block 2; a pointer outside came from the heap and returns there.
        if (offset < sizeof room_) {
            std::lock_guard lock(mutex_);
            free_[free_count_++] = static_cast<size_t>(offset / kBlockBytes);
            return;
        }
        ::operator delete(p);
    }

  private:
    std::mutex mutex_;
    alignas(std::max_align_t) unsigned char room_[kBlocks][kBlockBytes];
    size_t free_[kBlocks];
    size_t free_count_ = kBlocks;
};

// Never destroyed: ads held by the game's own statics may go after this file's statics at exit.
AdBlocks& ad_blocks() {
    // Raw storage with placement new: the static pointer has no destructor to run at exit, so a
    // late deallocation still finds the mutex and the free list intact.
    alignas(AdBlocks) static unsigned char room[sizeof(AdBlocks)];
    static AdBlocks* blocks = ::new (static_cast<void*>(room)) AdBlocks();
    return *blocks;
}

// The shared block of an ad: the ad and its reference counts.
template <class Ad> constexpr bool kFitsABlock = sizeof(Ad) + 4 * sizeof(void*) <= AdBlocks::kBlockBytes;

// Lets allocate_shared put the ad and its reference counts in one kept block. It holds no state,
// since take and give work on the one shared pool.
template <class T> struct AdAllocator {
    using value_type = T;
    AdAllocator() = default;
    template <class U> AdAllocator(const AdAllocator<U>&) {} // NOLINT: rebinding, as allocators do
    T* allocate(size_t n) { return static_cast<T*>(ad_blocks().take(n * sizeof(T))); }
    void deallocate(T* p, size_t) { ad_blocks().give(p); }
    // Any copy may free what another allocated, because give() tells from the address alone where
    // the memory belongs.
    template <class U> bool operator==(const AdAllocator<U>&) const { return true; }
};

// Same bits on every platform, unlike the standard distributions.
double draw(std::mt19937_64& rng) {
    // The shift leaves 53 bits, as many as a double holds exactly, and the scale maps them to 0 up
    // to but not including 1. A fill rate of 1 therefore fills every load and a rate of 0 fills
    // none.
    return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

// Runs on the thread that called show(), before the opening event is scheduled, so on_screen() can
// report the ad before its handlers hear of it.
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

// Both callers hold the state lock, so this must not take it.
void warn_not_started(const char* what) {
    eng::Log::warning(std::string("ads stand-in: ") + what + " ignored, the SDK stand-in is not started");
}

// Logs the event first and calls the handlers after, so an event that a handler causes in turn is
// logged behind this one. The caller must not hold the state lock, which is taken here for the log
// entry.
template <class Args>
void raise(const AdEvent<Args>& event, const AdSender& sender, const Args& args, const char* name,
           std::string_view detail = {}) {
    auto& s = state();
    double now = thread().now();
    {
        std::lock_guard lock(s.mutex);
        s.events.push_back(EventRecord{sender, name, now, detail});
    }
    event.raise(sender, args);
}

} // namespace

struct AdAccess {
    template <class Ad> static AdLoadState& load_state(Ad& ad) { return ad.state_; }
    static AdSender sender(const BannerView& ad) { return ad.sender_; }
    static AdSender sender(const InterstitialAd& ad) { return ad.sender_; }
    // Built afresh because the unit changes with each load; call it with the state lock held, as
    // the unit is read from the guarded load state.
    static AdSender sender(const RewardBasedVideoAd& ad) {
        return AdSender{AdKind::RewardedVideo, ad.state_.unit_id, ad.serial_};
    }

    // Starts a load of `ad` for `unit_id`; the outcome arrives on the ads thread after the latency.
    template <class Ad>
    static void begin_load(const std::shared_ptr<Ad>& ad, const AdRequest& request, std::string_view unit_id) {
        auto& s = state();
        double now = thread().now();
        double delay = 0;
        bool filled = false;
        uint64_t generation = 0;
        size_t index = 0;
        {
            std::lock_guard lock(s.mutex);
            if (!s.running) {
                warn_not_started("ad load");
                return;
            }
            AdLoadState& ls = ad->state_;
            // A load refused here or above takes no draws and leaves no request record, so it does
            // not move the random sequence.
            if (ls.destroyed) return;
            // Both draws are taken on every load so that a later change of fill or latency does not
            // shift the sequence that other loads see.
            double fill_draw = draw(s.rng);
            double latency_draw = draw(s.rng);
            filled = fill_draw < s.settings.fill_rate;
            double lo = s.settings.load_seconds_min;
            double hi = s.settings.load_seconds_max;
            // With bounds 0.5 and 1.5 and a draw of 0.25 the delay is 0.75 s. Equal or swapped
            // bounds give the lower setting unchanged.
            delay = hi > lo ? lo + (hi - lo) * latency_draw : lo;
            // Written as a negation so that NaN also becomes 0, along with negative delays.
            if (!(delay > 0)) delay = 0;
            // Marks this load as the current one. If a second load raises the number from 1 to 2
            // while the first is in flight, the first finds 2 instead of its own 1 and ends as
            // superseded.
            generation = ++ls.generation;
            // An ad already loaded is given up as soon as a new load starts, even if that load
            // then fails.
            ls.loaded = false;
            ls.unit_id = unit_id;
            // Taken before the record is appended and under the same lock, so that no other load's
            // record can slip in between and receive this outcome.
            index = s.requests.size();
            RequestRecord r;
            r.from = sender(*ad);
            r.devices = request.test_devices.size();
            if (r.devices > 0) r.first_device = request.test_devices[0];
            r.more_devices.assign(request.test_devices.begin() + (r.devices > 0 ? 1 : 0), request.test_devices.end());
            r.time = now;
            r.due = now + delay;
            s.requests.push_back(r);
        }
        // The sender is taken again when the outcome arrives: a newer load, the only thing that could
        // change it, supersedes this one first.
        thread().schedule_after(delay, [ad, generation, filled, index] {
            auto& st = state();
            AdSender from;
            {
                std::lock_guard lock(st.mutex);
                AdLoadState& ls = ad->state_;
                // May be null when the log no longer holds the record; the load then completes all
                // the same, only without a logged result.
                RequestRecord* r = st.requests.find(index);
                if (ls.destroyed || ls.generation != generation) {
                    if (r) r->result = ls.destroyed ? "destroyed" : "superseded";
                    return;
                }
                ls.loaded = filled;
                if (r) r->result = filled ? "loaded" : "failed";
                // Copied under the lock, because the events below are raised after its release.
                from = sender(*ad);
            }
            // The state is already updated here, so a handler of the loaded event can call
            // is_loaded() or show() and find the ad ready.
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
        // Test and clearing share one lock, so of two simultaneous show() calls only one gets the
        // ad. Only `loaded` changes: a load begun later runs its course during the show.
        if (!ls.loaded || ls.destroyed) return false;
        ls.loaded = false;
        from = sender(*ad);
        s.shows.push_back(SeenRecord{from, now});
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
    // Reached only by a value outside the enumerators, such as a bad cast; the caller still gets a
    // valid string.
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

// Returns a copy, so the builder can go on collecting devices without changing requests already
// built.
AdRequest AdRequestBuilder::build() const {
    return request_;
}

// Only recorded for the dump: loads and shows test `running`, not `initialized`.
void initialize(const std::string& app_id) {
    auto& s = state();
    double now = thread().now();
    std::lock_guard lock(s.mutex);
    s.initialized = true;
    s.app_id = app_id;
    s.initializations.push_back(json{{"app_id", app_id}, {"time", now}});
}

namespace {
// Takes the state lock itself, so the makers call it before they lock anything.
int take_serial() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.next_serial++;
}
} // namespace

std::shared_ptr<BannerView> BannerView::make(const std::string& unit_id, AdSize size, AdPosition position) {
    // Stops the build if the ad plus four pointers for the counts outgrow a block, since larger
    // requests would quietly go to the heap. With 8-byte pointers the ad may take 992 of the 1024
    // bytes.
    static_assert(kFitsABlock<BannerView>);
    auto banner = std::allocate_shared<BannerView>(AdAllocator<BannerView>(),
                                                   AdSender{AdKind::Banner, unit_id, take_serial()}, size, position);
    banner->state_.unit_id = unit_id;
    {
        std::lock_guard lock(state().mutex);
        // Replaces any earlier banner as the one on_screen() reports, even if that earlier one is
        // still loaded.
        state().banner = banner;
    }
    return banner;
}

void BannerView::load_ad(const AdRequest& request) {
    // The shared pointer travels with the delayed outcome, so the banner lives until then even if
    // the game drops it. The call needs a banner owned by a shared_ptr, as make() returns.
    AdAccess::begin_load(shared_from_this(), request, sender_.unit_id);
}

void BannerView::destroy() {
    auto& s = state();
    double now = thread().now();
    std::lock_guard lock(s.mutex);
    // A repeated call changes nothing and adds no second log entry. A load in flight is not
    // cancelled; its outcome finds the flag and ends without an event.
    if (state_.destroyed) return;
    state_.destroyed = true;
    state_.loaded = false;
    s.destroyed.push_back(SeenRecord{sender_, now});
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
    static_assert(kFitsABlock<InterstitialAd>);
    auto ad = std::allocate_shared<InterstitialAd>(AdAllocator<InterstitialAd>(),
                                                   AdSender{AdKind::Interstitial, unit_id, take_serial()});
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
    // Scheduled even with no delay, so that the handlers run on the ads thread and not inside the
    // caller's show(). Capturing `self` keeps the ad alive until it has closed.
    thread().schedule_after(0, [self, from] { raise(self->on_opening, from, AdEventArgs{}, "opening"); });
    thread().schedule_after(shown_for, [self, from] {
        // Cleared before the event, so a handler of the closed event that asks on_screen() no
        // longer finds this ad there.
        clear_fullscreen();
        raise(self->on_closed, from, AdEventArgs{}, "closed");
    });
}

std::shared_ptr<RewardBasedVideoAd> RewardBasedVideoAd::instance() {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (!s.rewarded) {
        // Counted here and not through take_serial(), which would lock the mutex already held and
        // deadlock.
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
    return state_.unit_id.str();
}

void RewardBasedVideoAd::show() {
    auto self = shared_from_this();
    AdSender from;
    if (!AdAccess::begin_show(self, from)) return;
    // The reward item is the one the network has configured for the unit that was loaded.
    AdsSettings config = settings();
    // `from` was copied when the show began, so the reward follows the unit being shown even if
    // another unit is loaded meanwhile. A unit without its own entry pays the default.
    Reward reward{config.default_reward.type, config.default_reward.amount};
    if (auto it = config.rewards.find(from.unit_id.str()); it != config.rewards.end())
        reward = Reward{it->second.type, it->second.amount};
    double shown_for = config.rewarded_show_seconds;
    set_fullscreen(AdKind::RewardedVideo, shown_for);
    // One task raises both events, which fixes their order: opening, then started.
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
        // The reward comes before the close, and the ad still counts as on screen while reward
        // handlers run. A handler of the closed event can rely on the reward having been
        // delivered.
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
    // Ends a previous run first, so that its shared rewarded ad is let go before the state is
    // filled anew.
    stop();
    start_stand_in(state(), thread(), mode, epoch, [&](State& s) {
        s.settings = settings;
        // The same seed and settings with the same order of accepted loads repeat the same fills
        // and delays, as each such load takes exactly two draws.
        s.rng.seed(seed);
        s.next_serial = 1;
        s.initialized = false;
        s.app_id.clear();
        s.rewarded.reset();
        s.banner.reset();
        s.fullscreen = false;
        s.initializations = json::array();
        s.requests.clear();
        s.shows.clear();
        s.rewards = json::array();
        s.events.clear();
        s.destroyed.clear();
    });
}

void stop() {
    stop_stand_in(state(), thread());
    // Swapped out under the lock but released after it: dropping the last reference destroys the
    // handlers, and whatever they captured may call back into functions that lock. The next
    // instance() makes a new object without the old subscriptions.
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
    // Affects loads begun from now on; one in flight drew its outcome when it started.
    s.settings.fill_rate = on ? 1.0 : 0.0;
}

void set_latency(double seconds) {
    // The negated test also catches NaN.
    if (!(seconds >= 0)) seconds = 0;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Equal bounds make the delay exact, while the latency draw is still taken, so the fill
    // sequence stays the same.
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
    // Declared outside the locked block, so that if this turns out to be the last reference, the
    // banner and its handlers are destroyed after the lock is released.
    std::shared_ptr<BannerView> b;
    {
        std::lock_guard lock(s.mutex);
        // Before a start or after a stop only the time is filled in, and the rest keeps its
        // defaults of nothing shown.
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
    // Stays null until the game first asks for the rewarded ad; calling instance() here would
    // create one and would also lock again.
    json rewarded = nullptr;
    if (s.rewarded) {
        AdSender who = AdAccess::sender(*s.rewarded);
        rewarded = json{{"serial", who.serial},
                        {"unit", who.unit_id},
                        {"loaded", AdAccess::load_state(*s.rewarded).loaded}};
    }
    return json{{"initialized", s.initialized},
                {"app_id", s.app_id},
                {"initializations", s.initializations},
                {"requests", s.requests.dump()},
                {"shows", s.shows.dump()},
                {"rewards", s.rewards},
                {"events", s.events.dump()},
                {"destroyed", s.destroyed.dump()},
                {"rewarded_video", rewarded},
                {"settings", s.settings}};
}

} // namespace sdk::ads
