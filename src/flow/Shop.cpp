/*
 * Turns presses on the shop's cards into a selection, a question or a refusal, and draws the
 * vehicle stat bars and the looks picker. A valid press on something owned is handed to
 * GamePlayManager or Cosmetics; something the balance covers is remembered in askVehicle or
 * askItem until Confirm_Yes or Confirm_No; the rest goes to Refuse. The balance is only read here:
 * the purchase itself is left to those two classes. Refuse merely starts the shake and the
 * message, and update ages and ends both. Refresh repaints the picker from Cosmetics, so it has to
 * follow a change of ownership or choice.
 */
#include "flow/Shop.h"

#include "engine/log.h"
#include "engine/number_format.h"
#include "engine/time.h"
#include "engine/ui_rect.h"
#include "flow/Cosmetics.h"
#include "flow/GameManager.h"
#include "flow/GamePlayManager.h"
#include "scene_utils/Util_FxPulse.h"
#include "values/value_reads.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

Shop* Shop::inst = nullptr;

namespace {

constexpr float kPi = 3.14159265f;

// Ownership is one character per vehicle id: with "101" ids 0 and 2 are owned and 1 is not. An id
// past the end of the string counts as not owned, so a vehicle added later starts out for sale.
bool owned(size_t id) {
    std::string own = values::read_text(GameManager::GV_CAROWN);
    return id < own.size() && own[id] != '0';
}

// The fallback is worded to fit into the question, as in "Buy this vehicle". A template without a
// "name" in its data goes by the template's own name.
std::string vehicle_name(size_t id) {
    GamePlayManager* g = GamePlayManager::inst;
    if (!g || id >= g->vehicles.size() || !g->vehicles[id]) return "this vehicle";
    const eng::Template* t = g->vehicles[id];
    return t->data->value("name", t->name);
}

// A number field of the template's Car, or `def` when the template does not set it.
float car_field(const eng::Template* t, const std::string& field, float def) {
    // The first component of type "Car" decides: if its fields are absent, or the wanted one is
    // not a number, the search stops with `def` and looks at no later component.
    if (!t) return def;
    auto comps = t->data->find("components");
    if (comps == t->data->end() || !comps->is_array()) return def;
    for (auto& c : *comps) {
        if (!c.is_object() || c.value("type", std::string()) != "Car") continue;
        auto f = c.find("fields");
        if (f == c.end() || !f->is_object()) return def;
        auto v = f->find(field);
        return v != f->end() && v->is_number() ? v->get<float>() : def;
    }
    return def;
}

// Follows a path one child at a time, so "Stats/Speed/Fill" takes three lookups. A missing child
// makes `from` null, which ends the loop and is the result.
eng::Object* at_path(eng::Object* from, const std::string& path) {
    size_t at = 0;
    while (from && at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        from = from->find_child(std::string_view(path).substr(at, end - at));
        // Steps over the slash. After the last name this is one past the path's size, which ends
        // the loop.
        at = end + 1;
    }
    return from;
}

// A missing card, child or text component is passed over silently, so a card may be laid out
// without some of its texts.
void set_text(eng::Object* o, const char* child, const std::string& text) {
    if (eng::Object* c = o ? o->find_child(child) : nullptr)
        if (auto* t = c->get_component<eng::UIText>()) t->set_text(text);
}

} // namespace

// These names are the keys of a stat in the scene data, so renaming one here means renaming it
// there too.
void Shop::Stat::describe(eng::FieldList<Stat>& l) {
    l.field("field", &Stat::field);
    l.field("add", &Stat::add);
    l.field("min", &Stat::min);
    l.field("max", &Stat::max);
    l.field("bar", &Stat::bar);
}

std::string Shop::Short_Text(int32_t missing, bool gems) {
    // Two lines, so that it fits the refused card and covers none of its neighbours.
    return "Need " + eng::format_number(missing, "N0") + "\nmore " + (gems ? (missing == 1 ? "gem" : "gems") : (missing == 1 ? "coin" : "coins"));
}

std::string Shop::Ask_Text(const std::string& what, int32_t price, bool gems) {
    return "Buy " + what + "\nfor " + eng::format_number(price, "N0") + (gems ? (price == 1 ? " gem?" : " gems?") : (price == 1 ? " coin?" : " coins?"));
}

// Maps a value to between 0.15 and 1: with a range of 10 to 30, a value of 20 is halfway and gives
// 0.15 + 0.85 * 0.5 = 0.575. Values outside the range are clamped to its ends.
float Shop::Bar_Share(float value, float min, float max) {
    // An empty range would divide by zero, so when all vehicles share one value their bars are
    // full.
    if (!(max > min)) return 1;
    return 0.15f + 0.85f * std::clamp((value - min) / (max - min), 0.0f, 1.0f);
}

void Shop::awake() { inst = this; }

void Shop::on_destroy() {
    // Another Shop may have woken and taken `inst` before this one is destroyed; its pointer must
    // survive.
    if (inst == this) inst = nullptr;
}

// Panels left visible in the scene are hidden before the first press. The stat bars are drawn only
// here, so a vehicle template changed afterwards does not move them.
void Shop::start() {
    if (confirm) confirm->set_active(false);
    if (shortText) shortText->object()->set_active(false);
    if (picker) picker->set_active(false);
    Draw_Stats();
}

void Shop::Draw_Stats() {
    GamePlayManager* g = GamePlayManager::inst;
    if (!g) return;
    // Cards and vehicles are paired by index, so a surplus on either side is left out, of the
    // range as well as of the drawing.
    size_t n = std::min(cards.size(), g->vehicles.size());
    for (const Stat& s : stats) {
        float lo = s.min, hi = s.max;
        // No usable range was given, so it is taken from the vehicles themselves: values 20, 35
        // and 50 give 20 to 50. In this scan a vehicle without the field counts as 0.
        if (!(hi > lo) && n > 0) {
            lo = hi = car_field(g->vehicles[0], s.field, 0);
            for (size_t id = 1; id < n; ++id) {
                float v = car_field(g->vehicles[id], s.field, 0);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        for (size_t id = 0; id < n; ++id) {
            eng::Object* bar = at_path(cards[id].get(), s.bar);
            auto* rect = bar ? bar->get_component<eng::UIRect>() : nullptr;
            // The bar's length is set through its right anchor, a share of the parent's width, so
            // it scales with the card. A vehicle without the field is drawn at the low end.
            if (rect) rect->anchor_max.x = Bar_Share(car_field(g->vehicles[id], s.field, lo) + s.add, lo + s.add, hi + s.add);
        }
    }
}

// The result is -1 without a gameplay manager, and callers have to test for it before using it as
// an index.
int32_t Shop::Vehicle() const {
    GamePlayManager* g = GamePlayManager::inst;
    return g ? g->roadVehicle : -1;
}

bool Shop::Covered() const {
    for (auto& c : coveredBy)
        if (c && c->active_in_hierarchy()) return true;
    return false;
}

// The order of the checks matters: ownership comes before price, so an owned vehicle can be
// selected with no coins at all.
void Shop::Press_Vehicle(int id) {
    GamePlayManager* g = GamePlayManager::inst;
    if (!g || id < 0 || id >= static_cast<int>(g->vehicles.size())) {
        eng::Log::error("Shop: no vehicle " + std::to_string(id), object());
        return;
    }
    size_t i = static_cast<size_t>(id);
    if (owned(i)) {
        g->OnSelectVehicle(id);
        return;
    }
    // A vehicle with no price entry, or a negative one, costs 0 but still goes through the
    // question.
    int32_t price = i < g->carPrice.size() ? std::max<int32_t>(0, g->carPrice[i]) : 0;
    int32_t missing = price - values::read_int(GameManager::GV_COIN);
    // With a price of 400 and 250 coins, 150 are missing and the card is refused. Exactly 400
    // coins leave 0 missing, which is enough.
    if (missing > 0) {
        Refuse(i < cards.size() ? cards[i].get() : nullptr, missing, false);
        return;
    }
    // One id is set and the other cleared, so that a question is about a vehicle or an item but
    // not both. Confirm_Yes looks at the vehicle first, and a stale id there would buy the wrong
    // thing.
    askVehicle = id;
    askItem = -1;
    Ask(Ask_Text(vehicle_name(i), price, false), false);
}

void Shop::Press_Item(int item) {
    Cosmetics* c = Cosmetics::inst;
    int32_t v = Vehicle();
    if (!c || item < 0 || item >= static_cast<int>(c->items.size()) || v < 0) return;
    if (c->Owns(v, item)) {
        // Choose may also take the item off, so the horn is played only if it is the chosen one
        // afterwards; taking a horn off stays silent.
        c->Choose(v, item);
        if (c->items[static_cast<size_t>(item)].kind == Cosmetics::Kind::Horn &&
            c->Chosen(v, Cosmetics::Kind::Horn) == item)
            c->Play_Horn(item);
        Refresh();
        return;
    }
    int32_t missing = c->Gems_Short(item);
    if (missing > 0) {
        Refuse(static_cast<size_t>(item) < itemCards.size() ? itemCards[static_cast<size_t>(item)].get() : nullptr, missing, true);
        return;
    }
    askItem = item;
    askVehicle = -1;
    const Cosmetics::Item& it = c->items[static_cast<size_t>(item)];
    Ask(Ask_Text(it.name, std::max<int32_t>(0, it.gems), true), true);
}

// Only shows the question. The caller must have set askVehicle or askItem, since the answer is
// worked out from those and not from the text.
void Shop::Ask(const std::string& text, bool gems) {
    if (confirmText) confirmText->set_text(text);
    if (confirmBalance) {
        int32_t have = values::read_int(gems ? GameManager::GV_GEM : GameManager::GV_COIN);
        confirmBalance->set_text("You have " + eng::format_number(have, "N0") + (gems ? " gems" : " coins"));
    }
    if (confirm) confirm->set_active(true);
}

void Shop::Confirm_Yes() {
    int32_t vehicle = askVehicle, item = askItem;
    // The ids are copied and cleared before anything is called, so a second Yes finds nothing to
    // buy.
    askVehicle = askItem = -1;
    if (confirm) confirm->set_active(false);
    GameManager* gm = GameManager::inst;
    if (vehicle >= 0) {
        if (gm) gm->SendEvent_BuyAnswer(vehicle_name(static_cast<size_t>(vehicle)), true);
        // The gameplay manager buys as it always has, and checks the coins once more.
        if (GamePlayManager* g = GamePlayManager::inst) g->OnSelectVehicle(vehicle);
    } else if (item >= 0 && Cosmetics::inst) {
        Cosmetics* c = Cosmetics::inst;
        if (gm && item < static_cast<int32_t>(c->items.size())) gm->SendEvent_BuyAnswer(c->items[static_cast<size_t>(item)].id, true);
        c->Buy(Vehicle(), item);
        // Buying changes ownership and the gem balance, both of which the picker shows.
        Refresh();
    }
}

// The refusal is reported before the ids are cleared, because the report is built from them. With
// no question open it reports nothing, which lets Close_Picker call it every time.
void Shop::Confirm_No() {
    GameManager* gm = GameManager::inst;
    if (gm && askVehicle >= 0) gm->SendEvent_BuyAnswer(vehicle_name(static_cast<size_t>(askVehicle)), false);
    if (gm && askItem >= 0 && Cosmetics::inst && askItem < static_cast<int32_t>(Cosmetics::inst->items.size()))
        gm->SendEvent_BuyAnswer(Cosmetics::inst->items[static_cast<size_t>(askItem)].id, false);
    askVehicle = askItem = -1;
    if (confirm) confirm->set_active(false);
}

void Shop::Refuse(eng::Object* card, int32_t missing, bool gems) {
    // A card already shaking is put back first, so two presses cannot walk it off its place.
    if (eng::Object* was = shakingCard_.get())
        if (auto* r = was->get_component<eng::UIRect>()) r->set_anchored_position(rest_);
    shakingCard_ = eng::Ref<eng::Object>(card);
    auto* rect = card ? card->get_component<eng::UIRect>() : nullptr;
    // Read only after the earlier card was put back: if the same card is pressed in mid-shake, its
    // shifted position would otherwise become its place at rest.
    if (rect) rest_ = rect->anchored_position;
    // Under reduced motion, or without a rect to move, the shake is never started; the message
    // below does not depend on it.
    shakeAge = Util_FxPulse::reducedMotion || !rect ? -1 : 0;
    if (eng::UIText* t = shortText.get()) {
        t->set_text(Short_Text(missing, gems));
        if (auto* own = t->object()->get_component<eng::UIRect>(); own && card) {
            // Over the refused card, wherever its canvas puts it (both canvases share one reference size).
            eng::Rect at = card->get_component<eng::UIRect>() ? card->get_component<eng::UIRect>()->canvas_rect() : eng::Rect{};
            // Both anchors go to the parent's lower left corner, so the anchored position can be
            // given in the canvas coordinates of the card.
            own->anchor_min = own->anchor_max = {0, 0};
            // Over the top of the card and no wider than it: its name and picture, not its neighbours'.
            own->set_anchored_position({at.center().x, at.y + at.height - 4});
        }
        t->object()->set_active(true);
        messageAge = 0;
    }
}

void Shop::update() {
    // Unscaled time keeps the shake and the message running while the game's time is slowed or
    // stopped.
    float dt = eng::time().unscaled_delta;
    if (shakeAge >= 0) {
        shakeAge += dt;
        eng::Object* card = shakingCard_.get();
        auto* rect = card ? card->get_component<eng::UIRect>() : nullptr;
        // Also ends a shake when reduced motion is switched on halfway. The card is set back to
        // exactly rest_, not left at its last offset.
        if (!rect || shakeAge >= shakeSeconds || Util_FxPulse::reducedMotion) {
            if (rect) rect->set_anchored_position(rest_);
            shakeAge = -1;
        } else {
            // The swing shrinks evenly to nothing: with the defaults, at 0.225 of 0.45 seconds it
            // is half of 14, so 7 pixels at most. The sine makes nine swings a second and starts
            // at 0, so the card does not jump.
            float fade = 1 - shakeAge / std::max(0.05f, shakeSeconds);
            rect->set_anchored_position({rest_.x + shakeWidth * fade * std::sin(shakeAge * 2 * kPi * 9), rest_.y});
        }
    }
    if (messageAge >= 0) {
        messageAge += dt;
        if (messageAge >= messageSeconds) {
            messageAge = -1;
            if (shortText) shortText->object()->set_active(false);
        }
    }
    if (eng::Object* mp = menuPart.get()) {
        bool show = values::read_text(GameManager::GV_GAMESTATE) == "MM" && !Covered() && !(picker && picker->active_self());
        // The condition is worked out every frame, but the object is switched only when the answer
        // changes.
        if (mp->active_self() != show) mp->set_active(show);
    }
}

void Shop::Open_Picker() {
    if (picker) picker->set_active(true);
    Refresh();
}

void Shop::Close_Picker() {
    if (picker) picker->set_active(false);
    // Leaving the picker counts as a No to a question still open, so it cannot be answered later.
    Confirm_No();
}

void Shop::Refresh() {
    Cosmetics* c = Cosmetics::inst;
    int32_t v = Vehicle();
    if (pickerTitle) pickerTitle->set_text(v >= 0 ? "Looks for the " + vehicle_name(static_cast<size_t>(v)) : "Looks");
    // The title and balance are set before the check for Cosmetics, so they are right even without
    // it.
    if (pickerGems) pickerGems->set_text(eng::format_number(values::read_int(GameManager::GV_GEM), "N0"));
    if (!c) return;
    // Card k stands for item k; cards without an item keep what they show.
    for (size_t k = 0; k < itemCards.size() && k < c->items.size(); ++k) {
        eng::Object* card = itemCards[k].get();
        const Cosmetics::Item& it = c->items[k];
        int32_t item = static_cast<int32_t>(k);
        bool own = c->Owns(v, item);
        bool used = own && c->Chosen(v, it.kind) == item;
        set_text(card, "Name", it.name);
        set_text(card, "Price", used ? "In use" : own ? "Owned" : eng::format_number(it.gems, "N0") + (it.gems == 1 ? " gem" : " gems"));
        if (eng::Object* mark = card ? card->find_child("InUse") : nullptr) mark->set_active(used);
    }
    // The preview: the selected vehicle as its shop card draws it, its decal and its trail.
    if (eng::UIImage* car = previewCar.get()) {
        eng::Object* pic = v >= 0 && static_cast<size_t>(v) < cards.size() && cards[static_cast<size_t>(v)]
                               ? cards[static_cast<size_t>(v)]->find_child("Picture")
                               : nullptr;
        // If the vehicle's card has no picture, the preview keeps the one it had.
        if (auto* img = pic ? pic->get_component<eng::UIImage>() : nullptr) {
            car->set_sprite(img->sprite);
            car->set_color(img->color);
        }
    }
    auto show = [&](eng::UIImage* img, Cosmetics::Kind kind) {
        if (!img) return;
        // A negative index means nothing of this kind is chosen, so the image is hidden. It must
        // be tested before it is used to index the items.
        int32_t k = c->Chosen(v, kind);
        img->object()->set_active(k >= 0);
        if (k < 0) return;
        const Cosmetics::Item& it = c->items[static_cast<size_t>(k)];
        // Only the decal takes the item's sprite; the trail image keeps its own and is just tinted
        // with the material's colour.
        if (kind == Cosmetics::Kind::Decal) img->set_sprite(it.sprite);
        if (it.material) img->set_color(it.material->color);
    };
    show(previewDecal.get(), Cosmetics::Kind::Decal);
    show(previewTrail.get(), Cosmetics::Kind::Trail);
}

// Scene data (defaults in brackets): stats (field, add, min, max, bar), shakeSeconds [0.45], shakeWidth
// [14], messageSeconds [1.8], cards, shortText, confirm, confirmText, confirmBalance, picker, pickerTitle, pickerGems,
// itemCards, previewCar, previewDecal, previewTrail, menuPart, coveredBy.
ENG_REGISTER_COMPONENT(Shop,
    t.field("stats", &Shop::stats);
    t.field("shakeSeconds", &Shop::shakeSeconds);
    t.field("shakeWidth", &Shop::shakeWidth);
    t.field("messageSeconds", &Shop::messageSeconds);
    t.field("cards", &Shop::cards);
    t.field("shortText", &Shop::shortText);
    t.field("confirm", &Shop::confirm);
    t.field("confirmText", &Shop::confirmText);
    t.field("confirmBalance", &Shop::confirmBalance);
    t.field("picker", &Shop::picker);
    t.field("pickerTitle", &Shop::pickerTitle);
    t.field("pickerGems", &Shop::pickerGems);
    t.field("itemCards", &Shop::itemCards);
    t.field("previewCar", &Shop::previewCar);
    t.field("previewDecal", &Shop::previewDecal);
    t.field("previewTrail", &Shop::previewTrail);
    t.field("menuPart", &Shop::menuPart);
    t.field("coveredBy", &Shop::coveredBy);
    t.field("askVehicle", &Shop::askVehicle);
    t.field("askItem", &Shop::askItem);
    t.field("shakeAge", &Shop::shakeAge);
    t.field("messageAge", &Shop::messageAge);
    t.op("Press_Vehicle", &Shop::Press_Vehicle);
    t.op("Press_Item", &Shop::Press_Item);
    t.op("Confirm_Yes", &Shop::Confirm_Yes);
    t.op("Confirm_No", &Shop::Confirm_No);
    t.op("Open_Picker", &Shop::Open_Picker);
    t.op("Close_Picker", &Shop::Close_Picker);
);
