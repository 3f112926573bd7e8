/*
 * Sells cosmetic items for gems and puts a vehicle's chosen ones on the player's car. Ownership
 * and choices live in two saved text lists of vehicle-and-item tokens: Buy and Choose rewrite and
 * commit them, while Owns and Chosen parse them afresh on each call. At a run's start Dress reads
 * the choices into trailItem, decalItem and hornItem, builds the decal and clears the trail. From
 * then on update draws the trail from a ring of past positions, and a near miss replays the horn.
 * awake must come first, since it sizes the ring and fills the pool of trail pieces.
 */
#include "flow/Cosmetics.h"

#include "driving/Car.h"
#include "driving/PlayerController.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "flow/DailyRoad.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "flow/NearMiss.h"
#include "values/Util_GlobalValues.h"
#include "values/value_reads.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

Cosmetics* Cosmetics::inst = nullptr;

namespace {

using GV = Util_GlobalValues;

// Vehicle ids are two digits in the saved lists.
constexpr int32_t kMaxVehicle = 99;

// The vehicle is padded to two digits because each_token expects the dot at offset 2: vehicle 3
// gives 03.trail_neon. Ids above kMaxVehicle would break that layout, so Buy turns them away.
std::string token(int32_t vehicle, const std::string& id) {
    char head[8];
    std::snprintf(head, sizeof head, "%02d.", static_cast<int>(vehicle));
    return head + id;
}

// Calls f(vehicle, id, begin, end) for each well-formed token of a saved list; others are skipped.
template <class F>
void each_token(const std::string& list, F&& f) {
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        // The length test comes first to keep the indexing inside the token, and it also skips
        // tokens with an empty id. The id is handed over as a view into the list, valid no longer
        // than the list itself.
        if (end - at > 3 && list[at + 2] == '.' && std::isdigit(static_cast<unsigned char>(list[at])) &&
            std::isdigit(static_cast<unsigned char>(list[at + 1])))
            f((list[at] - '0') * 10 + (list[at + 1] - '0'), std::string_view(list).substr(at + 3, end - at - 3), at, end);
        at = end + 1;
    }
}

bool has_token(const std::string& list, int32_t vehicle, const std::string& id) {
    bool found = false;
    each_token(list, [&](int32_t v, std::string_view i, size_t, size_t) { found = found || (v == vehicle && i == id); });
    return found;
}

// The list without the tokens for which drop(vehicle, id) holds.
template <class F>
std::string without(const std::string& list, F&& drop) {
    // Kept tokens are copied as they stand, in order. Malformed ones do not reach the lambda, so
    // rewriting a list drops them too.
    std::string out;
    each_token(list, [&](int32_t v, std::string_view i, size_t b, size_t e) {
        if (drop(v, i)) return;
        if (!out.empty()) out += ',';
        out.append(list, b, e - b);
    });
    return out;
}

// Does not look for duplicates: Buy and Choose rule them out before they append.
std::string with(std::string list, const std::string& tok) {
    if (!list.empty()) list += ',';
    return list + tok;
}

} // namespace

void Cosmetics::Item::describe(eng::FieldList<Item>& l) {
    l.field("id", &Item::id);
    l.field("kind", &Item::kind);
    l.field("name", &Item::name);
    l.field("gems", &Item::gems);
    l.field("material", &Item::material);
    l.field("sprite", &Item::sprite);
    l.field("size", &Item::size);
    l.field("clip", &Item::clip);
}

void Cosmetics::awake() {
    inst = this;
    GV::Add_Value(GV_COSOWN, GV::NewText(""), Util_GlobalValues::ValueType::String, true);
    GV::Add_Value(GV_COSUSE, GV::NewText(""), Util_GlobalValues::ValueType::String, true);
    // trailPuffs sizes the ring and the pool and is a divisor in update, so it is clamped before
    // either is built and must not change afterwards.
    trailPuffs = std::clamp<int32_t>(trailPuffs, 2, 40);
    track_.assign(static_cast<size_t>(trailPuffs), eng::Vec3{});
    for (int32_t k = 0; k < trailPuffs; ++k) {
        eng::Object* o = scene().create_object("TrailPuff");
        auto* r = o->add_component<eng::Renderer>();
        r->shape = eng::RenderShape::RoundRect;
        r->sorting_order = 1; // under the cars, over the road
        o->set_active(false);
        puffs_.push_back(eng::Ref<eng::Object>(o));
    }
    // The events are static and can outlast this component, so the handlers hold a Ref and do
    // nothing when it yields null.
    eng::Ref<Cosmetics> self(this);
    GamePlayManager::onRunStart += [self] {
        if (Cosmetics* c = self.get()) c->Dress();
    };
    NearMiss::onNearMiss += [self](int32_t, eng::Vec3) {
        if (Cosmetics* c = self.get(); c && c->hornItem >= 0 && c->horn) c->horn->play();
    };
}

void Cosmetics::on_destroy() {
    if (inst == this) inst = nullptr;
}

int32_t Cosmetics::Find(const std::string& id) const {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id) return static_cast<int32_t>(i);
    return -1;
}

bool Cosmetics::Owns(int32_t vehicle, int32_t item) const {
    if (item < 0 || item >= static_cast<int32_t>(items.size())) return false;
    return has_token(values::read_text(GV_COSOWN), vehicle, items[static_cast<size_t>(item)].id);
}

// The first fitting token wins. Vehicle -1, which Dress passes for a loaned car, matches nothing,
// as two digits read as 0 to 99, so the result is -1.
int32_t Cosmetics::Chosen(int32_t vehicle, Kind kind) const {
    int32_t found = -1;
    each_token(values::read_text(GV_COSUSE), [&](int32_t v, std::string_view id, size_t, size_t) {
        if (v != vehicle || found >= 0) return;
        int32_t i = Find(std::string(id));
        // Chosen counts only while owned: a hand-edited list cannot hand out looks.
        if (i >= 0 && items[static_cast<size_t>(i)].kind == kind && Owns(vehicle, i)) found = i;
    });
    return found;
}

// An unknown item yields 0, just like an affordable one, so Buy checks the index itself
// beforehand. A price of 120 against a balance of 80 gives 40.
int32_t Cosmetics::Gems_Short(int32_t item) const {
    if (item < 0 || item >= static_cast<int32_t>(items.size())) return 0;
    int32_t price = std::max<int32_t>(0, items[static_cast<size_t>(item)].gems);
    return std::max<int32_t>(0, price - values::read_int(GameManager::GV_GEM));
}

bool Cosmetics::Buy(int32_t vehicle, int32_t item) {
    if (vehicle < 0 || vehicle > kMaxVehicle || item < 0 || item >= static_cast<int32_t>(items.size())) {
        eng::Log::error("Cosmetics: no item " + std::to_string(item) + " for vehicle " + std::to_string(vehicle), object());
        return false;
    }
    if (Owns(vehicle, item) || Gems_Short(item) > 0) return false;
    const Item& it = items[static_cast<size_t>(item)];
    int32_t price = std::max<int32_t>(0, it.gems);
    // The gems, the ownership and the choice are committed together: no restart undoes half a purchase.
    GV::Set_Value(GameManager::GV_GEM, GV::Int(values::read_int(GameManager::GV_GEM) - price), true);
    GV::Set_Value(GV_COSOWN, GV::NewText(with(values::read_text(GV_COSOWN), token(vehicle, it.id))), true);
    // Takes off the vehicle's earlier choice of this kind and leaves other kinds and vehicles
    // alone. Ids not found among the items have no kind to compare, so they stay listed.
    std::string use = without(values::read_text(GV_COSUSE), [&](int32_t v, std::string_view id) {
        int32_t i = Find(std::string(id));
        return v == vehicle && i >= 0 && items[static_cast<size_t>(i)].kind == it.kind;
    });
    GV::Set_Value(GV_COSUSE, GV::NewText(with(use, token(vehicle, it.id))), true);
    GV::Save_Finish();
    if (GameManager* gm = GameManager::inst) gm->SendEvent_BuyCosmetic(it.id, vehicle, price);
    return true;
}

bool Cosmetics::Choose(int32_t vehicle, int32_t item) {
    if (!Owns(vehicle, item)) return false;
    const Item& it = items[static_cast<size_t>(item)];
    std::string was = values::read_text(GV_COSUSE);
    // Noted before the old choice is stripped, because it decides between putting on and taking
    // off. With 03.trail_a,03.horn_b saved, choosing trail_c for vehicle 3 leaves
    // 03.horn_b,03.trail_c; choosing trail_a leaves 03.horn_b.
    bool on = has_token(was, vehicle, it.id);
    std::string use = without(was, [&](int32_t v, std::string_view id) {
        int32_t i = Find(std::string(id));
        return v == vehicle && i >= 0 && items[static_cast<size_t>(i)].kind == it.kind;
    });
    if (!on) use = with(use, token(vehicle, it.id));
    GV::Set_Value(GV_COSUSE, GV::NewText(use), true);
    GV::Save_Finish();
    return true;
}

// Ownership is not asked for, so an item can be heard before it is bought. The clip stays set on
// the source, and the near-miss handler relies on that.
void Cosmetics::Play_Horn(int32_t item) {
    if (item < 0 || item >= static_cast<int32_t>(items.size()) || !horn) return;
    horn->set_clip(items[static_cast<size_t>(item)].clip);
    horn->play();
}

// Choices are read here and not during the run, so a change shows from the next run start. The
// previous decal is destroyed first, or decals would pile up on the body.
void Cosmetics::Dress() {
    GamePlayManager* g = GamePlayManager::inst;
    PlayerController* pc = g ? g->playerController.get() : nullptr;
    if (decal_) scene().destroy(decal_.get());
    decal_ = {};
    // The daily road's loaned car drives plain: the looks belong to the player's own vehicles.
    bool loaned = DailyRoad::inst && DailyRoad::inst->isDaily;
    dressed = g && !loaned ? g->roadVehicle : -1;
    trailItem = Chosen(dressed, Kind::Trail);
    decalItem = Chosen(dressed, Kind::Decal);
    hornItem = Chosen(dressed, Kind::Horn);

    Car* car = pc ? pc->car.get() : nullptr;
    if (decalItem >= 0 && car && car->visualBody) {
        const Item& it = items[static_cast<size_t>(decalItem)];
        eng::Object* d = scene().create_object("Decal", car->visualBody.get());
        auto* r = d->add_component<eng::Renderer>();
        r->shape = eng::RenderShape::Picture;
        r->sprite = it.sprite;
        r->size = it.size;
        r->sorting_order = 3; // on the body (2), under the effects
        r->set_shared_materials({it.material});
        decal_ = eng::Ref<eng::Object>(d);
    }
    trackHead_ = trackCount_ = 0;
    for (auto& p : puffs_) {
        if (!p) continue;
        p->set_active(false);
        if (trailItem >= 0)
            if (auto* r = p->get_component<eng::Renderer>()) r->set_shared_materials({items[static_cast<size_t>(trailItem)].material});
    }
    if (hornItem >= 0) Play_Horn(hornItem);
}

void Cosmetics::update() {
    GamePlayManager* g = GamePlayManager::inst;
    PlayerController* pc = g ? g->playerController.get() : nullptr;
    bool drawing = trailItem >= 0 && pc && GamePlayManager::isPlaying && !pc->isDirty && pc->object()->active_in_hierarchy();
    if (!drawing) {
        // A count above 0 means pieces may be showing, so they are hidden once and not on every
        // idle frame.
        if (trackCount_ > 0) {
            for (auto& p : puffs_)
                if (p) p->set_active(false);
            trackCount_ = 0;
        }
        return;
    }
    eng::Vec3 rear = pc->object()->position();
    rear.y -= 0.5f;
    // Means something only while trackCount_ is above 0; both tests below look at the count first.
    eng::Vec3 last = track_[static_cast<size_t>(trackHead_)];
    float dx = rear.x - last.x, dy = rear.y - last.y;
    // A point each spacing driven; a jump (a revive, a restart at the origin) starts the trail afresh.
    float far = dx * dx + dy * dy;
    // far is a squared distance, so 25 stands for a jump of 5 units.
    if (trackCount_ > 0 && far > 25) trackCount_ = 0;
    if (trackCount_ == 0 || far >= trailSpacing * trailSpacing) {
        // Advancing before the write leaves trackHead_ on the newest point; in a full ring the
        // oldest is overwritten.
        trackHead_ = (trackHead_ + 1) % trailPuffs;
        track_[static_cast<size_t>(trackHead_)] = rear;
        trackCount_ = std::min(trackCount_ + 1, trailPuffs);
    }
    // Piece k runs from the newer point to the older one: piece 0 from the car's rear now to the newest
    // kept point, each older piece between two kept points.
    for (int32_t k = 0; k < trailPuffs; ++k) {
        eng::Object* p = puffs_[static_cast<size_t>(k)].get();
        if (!p) continue;
        if (k >= trackCount_) {
            p->set_active(false);
            continue;
        }
        // Point n counts back from the newest. Adding trailPuffs keeps the index from going
        // negative: with 10 pieces and the head at 2, point 5 sits in slot 7.
        auto point = [&](int32_t n) { return track_[static_cast<size_t>((trackHead_ - n + trailPuffs) % trailPuffs)]; };
        eng::Vec3 a = k == 0 ? rear : point(k - 1);
        eng::Vec3 b = point(k);
        if (k == 0 && trackCount_ == 1) b.y -= trailSpacing * 0.5f; // a stub while the first point is new
        float sx = a.x - b.x, sy = a.y - b.y;
        float length = std::sqrt(sx * sx + sy * sy);
        // With the defaults, piece 0 is 0.3 wide at alpha 0.8, and piece 9, at age 0.9, is about
        // 0.1 wide at alpha 0.08.
        float age = static_cast<float>(k) / static_cast<float>(trailPuffs);
        float w = trailWidth * (1 - 0.75f * age);
        p->set_position({(a.x + b.x) / 2, (a.y + b.y) / 2, 0.1f});
        // Turns the piece's y axis along the segment, in degrees: straight up gives 0, equally up
        // and right gives -45. A segment of almost no length has no usable direction and stays
        // upright.
        p->set_rotation({0, 0, length > 1e-4f ? std::atan2(-sx, sy) * 57.2957795f : 0});
        if (auto* r = p->get_component<eng::Renderer>()) {
            r->size = {w, length + w * 0.6f}; // overlapping a little, so the pieces join
            r->set_tint({1, 1, 1, 0.8f * (1 - age)});
        }
        p->set_active(true);
    }
}

// Scene data (defaults in brackets): items (id, kind Trail/Decal/Horn, name, gems, material, sprite,
// size, clip), trailPuffs [10], trailSpacing [0.25], trailWidth [0.3], horn (an AudioSource).
ENG_REGISTER_COMPONENT(Cosmetics,
    t.field("items", &Cosmetics::items);
    t.field("trailPuffs", &Cosmetics::trailPuffs);
    t.field("trailSpacing", &Cosmetics::trailSpacing);
    t.field("trailWidth", &Cosmetics::trailWidth);
    t.field("horn", &Cosmetics::horn);
    t.field("dressed", &Cosmetics::dressed);
    t.field("trailItem", &Cosmetics::trailItem);
    t.field("decalItem", &Cosmetics::decalItem);
    t.field("hornItem", &Cosmetics::hornItem);
);
