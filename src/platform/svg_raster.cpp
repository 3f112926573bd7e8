/*
 * Renders SVG text with librsvg onto a cairo surface and unpacks the result into straight-alpha
 * RGBA bytes. The file variant reads the text, fills in the document's own size when asked, and
 * then takes the same path. Recolouring works on the text itself, so paint has to be applied
 * before rasterising. Nothing is kept between calls, and errors go through one helper that logs
 * them and hands the same text to the caller.
 */
#include "platform/svg_raster.h"

#include "engine/log.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace plat {

namespace {

struct HandleDeleter {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, HandleDeleter>;

// Logs before moving the text out, since the move may leave it empty. The constant false lets
// callers report and leave in one statement; a null `error` means log only.
bool fail(std::string text, std::string* error) {
    eng::Log::error(text);
    if (error) *error = std::move(text);
    return false;
}

// Takes ownership of `err` and frees it, so call it once per error and don't touch `err`
// afterwards. The message is copied first because it dies with the error.
std::string describe(GError* err) {
    std::string text = err && err->message ? err->message : "unknown error";
    if (err) g_error_free(err);
    // librsvg's messages sometimes end in a newline; one log line means one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A null result has already been logged and stored in `error`, so callers just return false.
HandlePtr open_handle(std::string_view svg_text, std::string_view name, std::string* error) {
    if (svg_text.empty()) {
        fail(std::string(name) + ": empty SVG", error);
        return nullptr;
    }
    GError* err = nullptr;
    RsvgHandle* raw = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg_text.data()),
                                                svg_text.size(), &err);
    if (!raw) {
        fail(std::string(name) + ": not a valid SVG: " + describe(err), error);
        return nullptr;
    }
    return HandlePtr(raw);
}

// The document's own size in px: its width/height when they are absolute, else its viewBox.
bool document_size(RsvgHandle* handle, double& w, double& h) {
    // A zero or negative size falls through to the viewBox: with no usable width and height,
    // viewBox "0 0 32 16" gives 32 x 16.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) return true;
    gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
    RsvgLength lw{}, lh{};
    RsvgRectangle vb{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
    if (has_vb && vb.width > 0 && vb.height > 0) {
        w = vb.width;
        h = vb.height;
        return true;
    }
    return false;
}

// Rounds each clamped channel to the nearest byte: 0.5 gives 127.5, so 128, written as 80. The
// clamp keeps a channel to two digits, which is what lets '#', six digits and the terminator fit
// the 8-byte buffer.
std::string hex_colour(float r, float g, float b) {
    auto byte = [](float v) { return static_cast<unsigned>(std::lround(eng::clamp01(v) * 255.0f)); };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(r), byte(g), byte(b));
    return buf;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bytes of UTF-8 text can be negative as plain char, which std::tolower does not accept.
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

bool svg_intrinsic_size(std::string_view svg_text, int& width_px, int& height_px, std::string* error,
                        std::string_view name) {
    HandlePtr handle = open_handle(svg_text, name, error);
    if (!handle) return false;
    double w = 0, h = 0;
    if (!document_size(handle.get(), w, h))
        return fail(std::string(name) + ": the SVG states no size (width/height or viewBox)", error);
    // A tiny document, say 0.3 px wide, would round to 0, a size that rasterize_svg refuses.
    width_px = std::max(1, static_cast<int>(std::lround(w)));
    height_px = std::max(1, static_cast<int>(std::lround(h)));
    return true;
}

bool rasterize_svg(std::string_view svg_text, int width_px, int height_px, std::vector<uint32_t>& rgba_out,
                   std::string* error, std::string_view name) {
    // Cleared before the first check and resized only after the last one, so a failed call leaves
    // it empty.
    rgba_out.clear();
    if (width_px <= 0 || height_px <= 0 || width_px > kMaxRasterSide || height_px > kMaxRasterSide) {
        return fail(std::string(name) + ": cannot rasterise at " + std::to_string(width_px) + " x " +
                        std::to_string(height_px) + " px (1.." + std::to_string(kMaxRasterSide) + " per side)",
                    error);
    }
    HandlePtr handle = open_handle(svg_text, name, error);
    if (!handle) return false;
    double doc_w = 0, doc_h = 0;
    if (!document_size(handle.get(), doc_w, doc_h))
        return fail(std::string(name) + ": the SVG states no size (width/height or viewBox)", error);

    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_px, height_px));
    // Cairo reports a failed creation through the surface's status, not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return fail(std::string(name) + ": cannot make a " + std::to_string(width_px) + " x " +
                        std::to_string(height_px) + " px surface",
                    error);
    {
        // The inner scope destroys the context, ending its use of the surface, before the pixels
        // are read.
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        // Stretch the document's own box onto the target: sprites are asked for at their aspect, and the
        // coin's spin squash is the one deliberate stretch.
        cairo_scale(cr.get(), width_px / doc_w, height_px / doc_h);
        // The viewport is in document units, so the stretch comes from the scale alone: a 100 x 50
        // document drawn at 200 x 200 is scaled by 2 across and 4 down.
        RsvgRectangle viewport{0, 0, doc_w, doc_h};
        GError* err = nullptr;
        if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &err))
            return fail(std::string(name) + ": cannot render: " + describe(err), error);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            return fail(std::string(name) + ": cannot render: " + cairo_status_to_string(cairo_status(cr.get())),
                        error);
    }
    // Cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(surface.get());

    // Cairo holds premultiplied 0xAARRGGBB words; SDL's ABGR8888 wants R,G,B,A bytes, straight alpha.
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    // The stride is in bytes and may include padding, so rows are found through it and not through
    // the width.
    const int stride = cairo_image_surface_get_stride(surface.get());
    rgba_out.resize(static_cast<size_t>(width_px) * static_cast<size_t>(height_px));
    for (int y = 0; y < height_px; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width_px; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            // Fully transparent pixels are handled apart because the division below would be by
            // zero.
            if (a == 0) {
                r = g = b = 0;
            } else if (a < 255) {
                // Undoes the premultiplication, with a / 2 added to round to nearest: red 64 at
                // alpha 128 gives (16320 + 64) / 128 = 128. The min keeps a channel larger than
                // its alpha from overflowing the byte.
                r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
            }
            const unsigned char bytes[4] = {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                            static_cast<unsigned char>(b), static_cast<unsigned char>(a)};
            // Copying bytes fixes the R,G,B,A memory order whatever the host's endianness.
            std::memcpy(&rgba_out[static_cast<size_t>(y) * width_px + x], bytes, 4);
        }
    }
    return true;
}

// `text_out` is assigned only on success. An empty file still counts as read; open_handle rejects
// the empty text later.
bool read_svg_file(const std::string& path, std::string& text_out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(path + ": cannot open", error);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return fail(path + ": cannot read", error);
    text_out = buf.str();
    return true;
}

bool rasterize_svg_file(const std::string& path, int width_px, int height_px, std::vector<uint32_t>& rgba_out,
                        std::string* error) {
    // Reading or sizing can fail before rasterize_svg gets to clear the output, so it is cleared
    // here too.
    rgba_out.clear();
    std::string text;
    if (!read_svg_file(path, text, error)) return false;
    // The document's size is used only when both sides are 0; a single 0 goes on to
    // rasterize_svg's range check and is refused there.
    if (width_px == 0 && height_px == 0 && !svg_intrinsic_size(text, width_px, height_px, error, path))
        return false;
    return rasterize_svg(text, width_px, height_px, rgba_out, error, path);
}

// Paint (1, 0, 1) gives back the placeholders themselves: #ff00ff, #cc00cc and #ff66ff.
PaintShades paint_shades(eng::Color paint) {
    return {hex_colour(paint.r, paint.g, paint.b), hex_colour(paint.r * 0.8f, paint.g * 0.8f, paint.b * 0.8f),
            hex_colour(paint.r + (1 - paint.r) * 0.4f, paint.g + (1 - paint.g) * 0.4f,
                       paint.b + (1 - paint.b) * 0.4f)};
}

// Works in one pass and never rescans its output, so a shade that happens to equal a placeholder
// is not replaced again.
std::string apply_paint(std::string_view svg_text, eng::Color paint) {
    const PaintShades shades = paint_shades(paint);
    // Holds pointers into `shades`, which must outlive the loop.
    const std::pair<std::string_view, const std::string*> swaps[] = {
        {kPaintBase, &shades.base}, {kPaintDark, &shades.dark}, {kPaintLight, &shades.light}};
    std::string out;
    out.reserve(svg_text.size());
    size_t i = 0;
    while (i < svg_text.size()) {
        bool swapped = false;
        // The digit after the six must not be hex, so the start of an eight-digit colour such as
        // #ff00ff80 is left alone. The end-of-text test comes first to keep the index in range.
        if (svg_text[i] == '#' && i + 7 <= svg_text.size() &&
            (i + 7 == svg_text.size() || !is_hex_digit(svg_text[i + 7]))) {
            const std::string_view candidate = svg_text.substr(i, 7);
            for (const auto& [from, to] : swaps) {
                if (equals_ignoring_case(candidate, from)) {
                    out += *to;
                    i += 7;
                    swapped = true;
                    break;
                }
            }
        }
        if (!swapped) out += svg_text[i++];
    }
    return out;
}

} // namespace plat
