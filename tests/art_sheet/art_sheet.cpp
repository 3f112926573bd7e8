// Contact sheets of the art: every SVG under data/art at its own size, the vehicles at 80 and 300 px tall
// in their paints and wrecked, and each road theme assembled from its tiles (two verge tiles stacked, so a
// seam shows). Run after changing art and look at the PNGs:
//   swerve_art_sheet DATA_DIR OUT_DIR
// or, for a close look at one file, painted red when it has paint: swerve_art_sheet FILE.svg OUT.png HEIGHT_PX
#include "platform/svg_raster.h"

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Turns SVG text into PNG sheets: text is read, sometimes recoloured, rasterised by load into a
// Sprite, then converted and drawn by blit onto a cairo surface. main either draws one file close
// up or reads the vehicle list once and runs the sheet functions, each of which creates, writes
// and destroys its own surface. Sheets paint back to front, so the order of the drawing calls
// decides what covers what. A Sprite keeps its pixels row by row without padding, four bytes each
// in the order red, green, blue, alpha.
struct Sprite {
    int w = 0, h = 0;
    std::vector<uint32_t> rgba;
};

// The sheet draws through cairo, which wants premultiplied native words; the raster gives straight RGBA bytes.
cairo_surface_t* to_surface(const Sprite& s) {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.w, s.h);
    unsigned char* data = cairo_image_surface_get_data(surf);
    // The stride is cairo's own row length in bytes, so rows are stepped on the byte pointer
    // before the cast to words.
    const int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < s.h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < s.w; ++x) {
            // Going through bytes keeps red first whatever the machine's byte order; the word
            // written below is in native order instead.
            const auto* px = reinterpret_cast<const unsigned char*>(&s.rgba[static_cast<size_t>(y) * s.w + x]);
            const uint32_t a = px[3];
            // Integer premultiply, rounding down: red 200 at alpha 128 gives 25600 / 255 = 100. No
            // channel can end up above alpha, which cairo's format requires.
            const uint32_t r = px[0] * a / 255, g = px[1] * a / 255, b = px[2] * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // The pixels were written behind cairo's back; without this call it may go on using what it
    // had cached.
    cairo_surface_mark_dirty(surf);
    return surf;
}

// A width or height of zero or less replaces both with the SVG's own size, so a caller whose
// scaled size may round to 0 must clamp it to keep its scale. The size is stored before
// rasterising, so the sprite is usable only when this returns true.
bool load(const std::string& text, const std::string& name, int w, int h, Sprite& out) {
    std::string err;
    if (w <= 0 || h <= 0) {
        if (!plat::svg_intrinsic_size(text, w, h, &err, name)) return false;
    }
    out.w = w;
    out.h = h;
    return plat::rasterize_svg(text, w, h, out.rgba, &err, name);
}

std::string read(const fs::path& p) {
    std::string text, err;
    plat::read_svg_file(p.string(), text, &err);
    return text;
}

// Draws a sprite with its top-left at (x, y), optionally mirrored left to right.
void blit(cairo_t* cr, const Sprite& s, double x, double y, bool mirror = false) {
    cairo_surface_t* surf = to_surface(s);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // Flipping alone would put the sprite to the left of x. The shift by its width brings it back:
    // column 0 lands on the right edge and the last column at x.
    if (mirror) {
        cairo_translate(cr, s.w, 0);
        cairo_scale(cr, -1, 1);
    }
    // Cairo ties the source to the transform in force at this call, so it has to come after the
    // translate and scale.
    cairo_set_source_surface(cr, surf, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surf);
}

void fill(cairo_t* cr, double r, double g, double b) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
}

// `file` is the name under art/vehicles without extension. The body size is in world units;
// vehicle_sheet uses only its ratio, play_mock its real size. `paints` must not be empty, and its
// last entry is the burnt colour, not a normal paint.
struct Vehicle {
    std::string file, name;
    float body_w = 1, body_h = 1;
    std::vector<eng::Color> paints;
};

// Alpha is set to 1 whatever the material holds. An unknown material name throws from at().
eng::Color colour_of(const nlohmann::json& mats, const std::string& name) {
    const auto& c = mats.at(name).at("color");
    return {c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), 1};
}

std::vector<Vehicle> read_vehicles(const fs::path& data) {
    std::ifstream in(data / "scenes" / "vehicles.json");
    nlohmann::json j = nlohmann::json::parse(in);
    const auto& mats = j.at("assets").at("materials");
    std::vector<Vehicle> out;
    for (int i = 0; i < 100; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Vehicle%02d", i);
        // Numbering has to be gapless: the first missing number ends the list, which keeps a
        // vehicle's index equal to its number.
        if (!j.at("templates").contains(key)) break;
        const auto& t = j["templates"][key];
        Vehicle v;
        v.name = t.at("name").get<std::string>();
        std::string lower = v.name;
        // The unsigned char parameter matters: tolower is undefined for negative values, which a
        // plain char may hold.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        char file[64];
        // Number and lower-case name make the file name: vehicle 3 named "Sedan" becomes
        // "03_sedan".
        std::snprintf(file, sizeof file, "%02d_%s", i, lower.c_str());
        v.file = file;
        // A template without a Body child keeps the default 1 by 1 size.
        for (const auto& child : t.at("children"))
            if (child.at("name") == "Body") {
                v.body_w = child.at("scale")[0].get<float>();
                v.body_h = child.at("scale")[1].get<float>();
            }
        // Paints come from the first paint job only and keep its order, which matters because the
        // last one is taken as burnt.
        for (const auto& c : t.at("components"))
            if (c.at("type") == "Car")
                for (const auto& m : c.at("fields").at("paintJobInfo")[0].at("matRef"))
                    v.paints.push_back(colour_of(mats, m.get<std::string>()));
        out.push_back(v);
    }
    return out;
}

// The surface stays the caller's to destroy.
void write(cairo_surface_t* sheet, const fs::path& p) {
    cairo_surface_write_to_png(sheet, p.string().c_str());
    std::printf("%s\n", p.string().c_str());
}

// One sheet of all vehicles at `height` px tall, `per_row` vehicles to a row: each intact in its paints (up to
// `paints` of them), then wrecked in its first paint and burnt.
void vehicle_sheet(const fs::path& art, const std::vector<Vehicle>& vs, int height, int per_row, size_t paints,
                   const fs::path& out) {
    const int cell = static_cast<int>(height * 0.4) + 10; // widest body is 0.68 of its 1.7-ish length
    // Room for the paints and two wrecks, plus 24 px between groups. At 80 px with 4 paints: 42 *
    // 6 + 24 = 276.
    const int group_w = cell * static_cast<int>(paints + 2) + 24;
    // Rounds up, so a part-filled row still gets its space: 10 vehicles at 4 to a row need 3 rows.
    const int rows = (static_cast<int>(vs.size()) + per_row - 1) / per_row;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, per_row * group_w + 16, rows * (height + 16) + 16);
    cairo_t* cr = cairo_create(sheet);
    fill(cr, 0.24, 0.25, 0.28);
    for (size_t i = 0; i < vs.size(); ++i) {
        const Vehicle& v = vs[i];
        const std::string intact = read(art / "vehicles" / (v.file + ".svg"));
        const std::string wreck = read(art / "vehicles" / (v.file + "_wreck.svg"));
        // Width follows the body's proportions: 0.68 by 1.7 at 80 px gives 32. The minimum of 1
        // keeps load from falling back to the SVG's own size.
        const int w = std::max(1, static_cast<int>(std::lround(height * v.body_w / v.body_h)));
        // The jobs point at the two strings above, which live until the end of this pass.
        std::vector<std::pair<const std::string*, eng::Color>> jobs;
        // `k + 1` leaves out the last, burnt paint: 3 paints give 2 intact cars, 6 give 4 when the
        // limit is 4.
        for (size_t k = 0; k + 1 < v.paints.size() && k < paints; ++k) jobs.push_back({&intact, v.paints[k]});
        jobs.push_back({&wreck, v.paints[0]});
        jobs.push_back({&wreck, v.paints.back()});
        // Vehicle 5 at 4 to a row is in column 1, row 1; with 80 px cars and 276 px groups that is
        // x 292, y 112.
        const int x0 = 16 + static_cast<int>(i % per_row) * group_w, y0 = 16 + static_cast<int>(i / per_row) * (height + 16);
        // The last two jobs are the wrecks, moved 12 px right to set them apart. A sprite that
        // fails to load leaves its slot empty and the others in place.
        for (size_t k = 0; k < jobs.size(); ++k) {
            Sprite s;
            if (load(plat::apply_paint(*jobs[k].first, jobs[k].second), v.file, w, height, s))
                blit(cr, s, x0 + static_cast<int>(k) * cell + (k + 2 >= jobs.size() ? 12 : 0), y0);
        }
    }
    write(sheet, out);
    cairo_destroy(cr);
    cairo_surface_destroy(sheet);
}

// A stretch of road in one theme, `units_tall` world units, at `ppu` px per world unit, drawn as the scene
// lays it: verge under everything, asphalt, marks, edge lines, barriers, then the theme's props.
void road_sheet(const fs::path& art, const std::string& theme, const std::string& prop, double prop_step,
                const fs::path& out) {
    const double ppu = 60, width_u = 9, units_tall = 14;
    const int W = static_cast<int>(width_u * ppu), H = static_cast<int>(units_tall * ppu);
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(sheet);
    fill(cr, 1, 0, 1); // a gap shows as loud magenta
    // World x 0 is the middle of the sheet: -1.7 becomes (-1.7 + 4.5) * 60 = 168 px.
    auto px = [&](double world_x) { return (world_x + width_u / 2) * ppu; };
    auto tile_down = [&](const std::string& file, double cx, double w_u, double h_u, bool mirror = false) {
        Sprite s;
        if (!load(read(art / "road" / file), file, static_cast<int>(std::lround(w_u * ppu)),
                  static_cast<int>(std::lround(h_u * ppu)), s))
            return;
        // Stepping by the rounded pixel height makes the tiles touch exactly. The 360 px verge
        // starts at 0, 360 and 720, and the surface cuts off what runs past 840.
        for (double y = 0; y < H; y += s.h) blit(cr, s, px(cx) - s.w / 2.0, y, mirror);
    };
    tile_down("verge_" + theme + ".svg", 0, 9, 6);
    tile_down("asphalt.svg", 0, 3.4, 4);
    // Lanes are one unit wide, so the marks sit at -0.5 and 0.5. Each is 120 px long and repeats
    // every 240 px from y 60, leaving gaps as long as the marks.
    for (double x : {-0.5, 0.5}) {
        Sprite s;
        if (load(read(art / "road" / "lane_mark.svg"), "lane_mark", static_cast<int>(std::lround(0.06 * ppu)),
                 static_cast<int>(2 * ppu), s))
            for (double y = ppu; y < H; y += 4 * ppu) blit(cr, s, px(x) - s.w / 2.0, y);
    }
    tile_down("edge_line.svg", -1.62, 0.08, 4);
    tile_down("edge_line.svg", 1.62, 0.08, 4);
    // A barrier spans 1.55 to 1.85 units from the middle, across the asphalt's edge at 1.7 and
    // over the edge line at 1.58 to 1.66, so it is drawn after both.
    tile_down("barrier.svg", -1.7, 0.3, 2);
    tile_down("barrier.svg", 1.7, 0.3, 2, true);
    // A named prop needs a step above zero. Themes without one pass step 0, which would keep the
    // loop below from ending.
    if (!prop.empty()) {
        const std::string text = read(art / "road" / (prop + ".svg"));
        int iw = 0, ih = 0;
        std::string err;
        plat::svg_intrinsic_size(text, iw, ih, &err, prop);
        Sprite s;
        // Prop art counts 80 of its own px as one world unit: 160 px wide art is 2 units, 120 px
        // here.
        if (load(text, prop, static_cast<int>(iw * ppu / 80), static_cast<int>(ih * ppu / 80), s))
            for (double y = 0.2 * ppu; y < H; y += prop_step * ppu) {
                blit(cr, s, px(-3.6) - s.w / 2.0, y);
                // The right side is mirrored and half a step lower: with step 4 the left props
                // start at y 12 and the right ones at 132.
                blit(cr, s, px(3.6) - s.w / 2.0, y + prop_step * ppu / 2, true);
            }
    }
    write(sheet, out);
    cairo_destroy(cr);
    cairo_surface_destroy(sheet);
}

// A phone-sized frame of a run in one theme, at the scale the level will use (a lane about a fifth of the
// screen wide): the road from its tiles, traffic, the player's car, a coin column and a gem.
void play_mock(const fs::path& art, const std::vector<Vehicle>& vs, const std::string& theme, int first_vehicle,
               const fs::path& out) {
    const int W = 1080, H = 1920;
    // Only 5.6 units fit across, about 193 px each, so the 9-unit verge runs off both sides.
    const double ppu = W / 5.6;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(sheet);
    fill(cr, 1, 0, 1);
    auto px = [&](double world_x) { return W / 2.0 + world_x * ppu; };
    // World y grows upward and pixels downward, hence the minus: y 0 is at 1497.6 px and y 5.5 at
    // about 437.
    auto py = [&](double world_y) { return H * 0.78 - world_y * ppu; }; // the player sits low on the screen
    auto sprite = [&](const std::string& text, const std::string& name, double w_u, double h_u, Sprite& s) {
        return load(text, name, static_cast<int>(std::lround(w_u * ppu)), static_cast<int>(std::lround(h_u * ppu)), s);
    };
    auto tile_down = [&](const std::string& file, double cx, double w_u, double h_u) {
        Sprite s;
        if (!sprite(read(art / "road" / file), file, w_u, h_u, s)) return;
        // Starting 0.37 of a tile above the top shows the road as if part-way through scrolling.
        // The start must not be below 0, or the background would show there.
        for (double y = -s.h * 0.37; y < H; y += s.h) blit(cr, s, px(cx) - s.w / 2.0, y);
    };
    tile_down("verge_" + theme + ".svg", 0, 9, 6);
    tile_down("asphalt.svg", 0, 3.4, 4);
    Sprite dash;
    if (sprite(read(art / "road" / "lane_mark.svg"), "lane_mark", 0.06, 2, dash))
        for (double x : {-0.5, 0.5})
            for (double y = -3; y < H; y += 4 * ppu) blit(cr, dash, px(x) - dash.w / 2.0, y);
    tile_down("edge_line.svg", -1.62, 0.08, 4);
    tile_down("edge_line.svg", 1.62, 0.08, 4);
    tile_down("barrier.svg", -1.7, 0.3, 2);
    tile_down("barrier.svg", 1.7, 0.3, 2);
    // Vehicle and paint numbers wrap round their lists, so a large number still picks one,
    // provided neither list is empty. Lane -1, 0 or 1 is also the world x, and (lane, y) is the
    // car's centre.
    auto car = [&](int id, int paint, double lane, double y, bool wreck) {
        const Vehicle& v = vs[static_cast<size_t>(id) % vs.size()];
        const std::string text = read(art / "vehicles" / (v.file + (wreck ? "_wreck" : "") + ".svg"));
        Sprite s;
        if (sprite(plat::apply_paint(text, v.paints[static_cast<size_t>(paint) % v.paints.size()]), v.file, v.body_w,
                   v.body_h, s))
            blit(cr, s, px(lane) - s.w / 2.0, py(y) - s.h / 2.0);
    };
    Sprite coin, gem;
    if (sprite(read(art / "pickups" / "coin_gold.svg"), "coin", 0.5, 0.5, coin))
        for (int k = 0; k < 5; ++k) blit(cr, coin, px(0) - coin.w / 2.0, py(2.5 + k * 0.8) - coin.h / 2.0);
    if (sprite(read(art / "pickups" / "gem.svg"), "gem", 0.5, 0.5, gem)) blit(cr, gem, px(1) - gem.w / 2.0, py(3));
    car(first_vehicle + 1, 0, -1, 5.5, false);
    car(first_vehicle + 2, 1, 1, 7.5, false);
    car(first_vehicle + 3, 2, 0, 9.5, false);
    car(first_vehicle + 4, 0, -1, 1.5, true);
    // The player comes last so that no other sprite covers it.
    car(first_vehicle, 0, 0, 0, false);
    write(sheet, out);
    cairo_destroy(cr);
    cairo_surface_destroy(sheet);
}

// Every file of a folder at `scale` times its own size, side by side on a checker so transparency shows.
void folder_sheet(const fs::path& dir, double scale, const fs::path& out) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".svg") files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the sheet's layout the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<Sprite> sprites;
    // The surface needs its size up front, so this pass rasterises and measures, and a later one
    // draws. Sprites 40 and 60 px wide give 16 + 56 + 76 = 148. A skipped file takes no room.
    int W = 16, H = 0;
    for (const auto& f : files) {
        int iw = 0, ih = 0;
        std::string err;
        const std::string text = read(f);
        if (!plat::svg_intrinsic_size(text, iw, ih, &err, f.string())) continue;
        Sprite s;
        if (!load(text, f.string(), static_cast<int>(iw * scale), static_cast<int>(ih * scale), s)) continue;
        W += s.w + 16;
        H = std::max(H, s.h);
        sprites.push_back(std::move(s));
    }
    H += 32;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(sheet);
    for (int y = 0; y < H; y += 16)
        for (int x = 0; x < W; x += 16) {
            // Squares alternate by the parity of column plus row, so neighbours always differ.
            const double v = ((x / 16 + y / 16) % 2) ? 0.55 : 0.45;
            cairo_set_source_rgb(cr, v, v, v + 0.03);
            cairo_rectangle(cr, x, y, 16, 16);
            cairo_fill(cr);
        }
    int x = 16;
    for (const auto& s : sprites) {
        blit(cr, s, x, 16);
        x += s.w + 16;
    }
    write(sheet, out);
    cairo_destroy(cr);
    cairo_surface_destroy(sheet);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        const std::string text = plat::apply_paint(read(argv[1]), {0.85f, 0.12f, 0.1f, 1});
        int iw = 0, ih = 0;
        std::string err;
        if (!plat::svg_intrinsic_size(text, iw, ih, &err, argv[1])) return 1;
        // Text that is not a number gives 0, and load then uses the file's own size.
        const int h = std::atoi(argv[3]);
        Sprite s;
        // Multiplying before dividing keeps the proportions in whole numbers: a 40 by 100 file at
        // height 300 becomes 120 wide.
        if (!load(text, argv[1], std::max(1, iw * h / ih), h, s)) return 1;
        // Sized from the sprite, not the request, because load may have chosen another size; 32
        // leaves a 16 px margin all round.
        cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.w + 32, s.h + 32);
        cairo_t* cr = cairo_create(sheet);
        fill(cr, 0.24, 0.25, 0.28);
        blit(cr, s, 16, 16);
        write(sheet, argv[2]);
        cairo_destroy(cr);
        cairo_surface_destroy(sheet);
        return 0;
    }
    // Wrong usage exits with 2, an SVG that cannot be sized or drawn with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_DIR OUT_DIR | %s FILE.svg OUT.png HEIGHT_PX\n", argv[0], argv[0]);
        return 2;
    }
    const fs::path data = argv[1], art = data / "art", out = argv[2];
    // Must come before the first sheet: writing a PNG does not create its folder.
    fs::create_directories(out);
    const auto vehicles = read_vehicles(data);
    vehicle_sheet(art, vehicles, 80, 4, 4, out / "vehicles_80.png");
    vehicle_sheet(art, vehicles, 300, 4, 1, out / "vehicles_300.png");
    road_sheet(art, "start", "grandstand", 4, out / "road_start.png");
    road_sheet(art, "city", "", 0, out / "road_city.png");
    road_sheet(art, "suburbs", "", 0, out / "road_suburbs.png");
    road_sheet(art, "countryside", "", 0, out / "road_countryside.png");
    // Each mock uses five vehicles in a row, from the given number on, so steps of 4 make the last
    // of one frame the player's car in the next.
    play_mock(art, vehicles, "start", 0, out / "play_start.png");
    play_mock(art, vehicles, "city", 4, out / "play_city.png");
    play_mock(art, vehicles, "suburbs", 8, out / "play_suburbs.png");
    play_mock(art, vehicles, "countryside", 12, out / "play_countryside.png");
    // Each folder has its own scale, applied to the files' own sizes. One that does not exist is
    // skipped, since listing it would throw.
    const std::pair<const char*, double> groups[] = {{"road", 0.5}, {"pickups", 2.0}, {"fx", 1.0}, {"ui", 0.6}};
    for (const auto& [group, scale] : groups)
        if (fs::is_directory(art / group)) folder_sheet(art / group, scale, out / (std::string(group) + ".png"));
    return 0;
}
