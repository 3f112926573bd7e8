// Assets that scene data names: sprites (pictures: a tint and, when the art has one, the file it is drawn
// from) and materials (a colour).
// Shared by pointer: the same asset name gives the same instance, so identity comparisons hold.
#pragma once

#include "engine/math.h"

#include <memory>
#include <string>

namespace eng {

struct SpriteAsset {
    std::string name;
    Color tint;
    // The picture's file (an SVG of the game's art), resolved to a full path at load; empty: no picture,
    // the tint alone is drawn.
    std::string file;
    // UI pictures stretch as nine pieces: corners this many of the picture's own pixels keep their size.
    // Default 0 (stretched whole).
    float slice = 0;
};
using Sprite = std::shared_ptr<const SpriteAsset>;

struct MaterialAsset {
    std::string name;
    Color color;
};
using Material = std::shared_ptr<const MaterialAsset>;

} // namespace eng
