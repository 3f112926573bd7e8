// What gems buy: looks for a vehicle that leave its paint alone (a trail behind it, a decal on its
// roof, a horn). Each item has a price in gems in scene data; items are bought for one vehicle and chosen
// for it, at most one of each kind at a time. What is owned and what is chosen are kept under preference
// keys of their own and committed as they change. The player's car wears its choices in the run: the
// decal on its body, the trail behind it, the horn as the run starts and at each near miss.
#pragma once

#include "engine/assets.h"
#include "engine/audio_source.h"
#include "engine/math.h"
#include "engine/object.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Cosmetics : public eng::Component {
public:
    static Cosmetics* inst;

    // Saved keys: the items owned and the items chosen, each a list of "<vehicle id, two digits>.<item
    // id>" separated by commas ("03.trail_neon,08.horn_air").
    static constexpr const char* GV_COSOWN = "CosOwn";
    static constexpr const char* GV_COSUSE = "CosUse";

    enum class Kind { Trail, Decal, Horn };

    struct Item {
        std::string id;    // the saved name: letters, digits and underscores
        Kind kind = Kind::Trail;
        std::string name;  // shown in the picker
        int32_t gems = 0;  // price in gems; 0 to a few hundred
        eng::Material material; // the trail's or the decal's colour
        eng::Sprite sprite;     // the decal's picture
        eng::Vec2 size{0.5f, 0.5f}; // the decal's size in the body's local units (the body's scale applies)
        std::string clip;  // the horn's sound
        static void describe(eng::FieldList<Item>& l);
    };

    std::vector<Item> items;
    // Trail: a ribbon behind the car along the way it came, in pieces from one kept point to the next,
    // a point every trailSpacing units driven; the oldest fade and thin out (the player's car drives
    // low on the screen, so a short trail is what shows). Pieces: default 10; 2 to 40. Spacing: default
    // 0.25 units; 0.05 to 1. Width of the newest piece: default 0.3 units; 0.1 to 1; the oldest is a
    // quarter of it.
    int32_t trailPuffs = 10;
    float trailSpacing = 0.25f;
    float trailWidth = 0.3f;
    eng::Ref<eng::AudioSource> horn; // plays the chosen horn

    // State: the vehicle the looks were put on at the last run start (-1: none), and its choices then.
    int32_t dressed = -1;
    int32_t trailItem = -1, decalItem = -1, hornItem = -1;

    // The item of that id (-1 when there is none).
    int32_t Find(const std::string& id) const;
    bool Owns(int32_t vehicle, int32_t item) const;
    // The item of this kind chosen for the vehicle, or -1.
    int32_t Chosen(int32_t vehicle, Kind kind) const;
    // Buys the item for the vehicle and chooses it: false, with nothing changed, when the gems fall short
    // or it is owned already. The gems, the ownership and the choice are committed together.
    bool Buy(int32_t vehicle, int32_t item);
    // Chooses an owned item for the vehicle (in place of the one of its kind), or takes it off when it is
    // the one chosen. False when it is not owned. Committed.
    bool Choose(int32_t vehicle, int32_t item);
    // Gems still needed for the item (0 when the balance suffices).
    int32_t Gems_Short(int32_t item) const;
    void Play_Horn(int32_t item);

    void awake() override;
    void on_destroy() override;
    void update() override;

private:
    void Dress(); // the player's car at a run start
    void Place_Trail();
    std::vector<eng::Ref<eng::Object>> puffs_;
    std::vector<eng::Vec3> track_; // ring of the car's recent rear positions, newest at trackHead_
    int32_t trackHead_ = 0, trackCount_ = 0;
    eng::Ref<eng::Object> decal_;
};

template <>
struct eng::EnumNames<Cosmetics::Kind> {
    static constexpr std::array<const char*, 3> names{"Trail", "Decal", "Horn"};
};
