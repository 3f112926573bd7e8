/*
 * Draws charts by appending SVG elements to a string, which the caller gets back. Each chart opens
 * with head, lays down its grid and scale, adds bars and labels, and ends with the axis lines and
 * the closing tag; later elements paint over earlier ones, so this order matters. SVG's y grows
 * downwards, so a bar of height bh on baseline y1 starts at y1 - bh. histogram_of does the binning
 * beforehand, and round_step picks bin widths and grid spacing alike.
 */
#include "tools/report_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace swerve {
namespace {

// One canvas for every chart: room on the left for the count axis (or the names), below for the
// axis label.
constexpr double kWidth = 800, kHeight = 480;
constexpr double kTop = 64, kRight = 30, kBottom = 72;
// An aim, not an exact count: the width is rounded up, which tends to give fewer bins, and
// aligning the first edge can add one.
constexpr int kTargetBins = 12;
const char* const kFont = "DejaVu Sans, Verdana, sans-serif";
const char* const kBar = "#3b7dd8";
const char* const kInk = "#222222";
const char* const kGrid = "#dddddd";

// Whole values print in full, since %.3g would turn 1500 into 1.5e+03. The tolerance lets a grid
// value that repeated adding left slightly off still count as whole.
std::string num(double v) {
    char buf[32];
    if (std::fabs(v - std::round(v)) < 1e-9) std::snprintf(buf, sizeof buf, "%.0f", v);
    else std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

std::string fixed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Works one character at a time, so the ampersand of an entity it has just written is not escaped
// again.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// 1, 2 or 5 times a power of ten, the smallest at or above `raw`.
double round_step(double raw) {
    // Written as a negation so that NaN is caught along with zero and negatives; a set of equal
    // values has range 0 and so gets width 1.
    if (!(raw > 0)) return 1;
    // p is the power of ten at or just below raw: 37 gives 10, then 10 and 20 fall short and 50 is
    // returned. The small tolerance keeps a raw of 0.2 with a rounding error from jumping to 0.5.
    double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw * (1 - 1e-9)) return m * p;
    return 10 * p;
}

// y is the baseline of the letters, so callers add a few units to centre a label on a line. Only s
// is escaped; extra goes in as it is and must already be valid attributes.
std::string text(double x, double y, const std::string& s, int size, const char* anchor = "middle",
                 const char* extra = "") {
    return "<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" font-size=\"" + std::to_string(size) +
           "\" text-anchor=\"" + anchor + "\" " + extra + ">" + escaped(s) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* colour) {
    return "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) + "\" y2=\"" + fixed(y2) +
           "\" stroke=\"" + colour + "\" stroke-width=\"1\"/>\n";
}

std::string rect(double x, double y, double w, double h) {
    return "<rect x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" width=\"" + fixed(w) + "\" height=\"" + fixed(h) +
           "\" fill=\"" + kBar + "\"/>\n";
}

// Leaves the svg element open for the caller to close. The white background has to come first or
// it would cover the chart.
std::string head(const std::string& title) {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
                    "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) + "\" font-family=\"" + kFont + "\" fill=\"" +
                    kInk + "\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += text(kWidth / 2, 34, title, 22, "middle", "font-weight=\"bold\"");
    return s;
}

// The count axis on the left of a plot from x0 to x1 and from y1 (bottom) up to kTop: grid lines at
// round counts, the label turned along it.
std::string count_axis(double x0, double x1, double y1, int top, const std::string& label, double* scale) {
    // Aims at about five intervals and never splits a count: a top of 37 gives 7.4, so step 10, an
    // axis to 40 and a scale of 344 / 40 = 8.6 units per count. Taking at least 1 keeps the scale
    // finite when all counts are 0.
    double step = round_step(std::max(1, top) / 5.0);
    if (step < 1) step = 1;
    double axis_top = std::ceil(std::max(1, top) / step) * step;
    *scale = (y1 - kTop) / axis_top;
    std::string s;
    for (double v = 0; v <= axis_top + 1e-9; v += step) {
        double y = y1 - v * *scale;
        s += line(x0, y, x1, y, kGrid);
        s += text(x0 - 8, y + 5, num(v), 14, "end");
    }
    s += text(22, (kTop + y1) / 2, label, 16, "middle",
              ("transform=\"rotate(-90 22 " + fixed((kTop + y1) / 2) + ")\"").c_str());
    return s;
}

} // namespace

Histogram histogram_of(const std::vector<double>& values, bool whole) {
    Histogram h;
    if (values.empty()) return h;
    auto [lo_it, hi_it] = std::minmax_element(values.begin(), values.end());
    double lo = *lo_it, hi = *hi_it;
    // Values from 3 to 47 give 44 / 12 = 3.67, so width 5, a first edge at 0 and 10 bins.
    h.width = round_step((hi - lo) / kTargetBins);
    if (whole) h.width = std::max(1.0, std::round(h.width));
    h.from = std::floor(lo / h.width) * h.width;
    auto bin = [&](double v) { // an edge that division misses by a rounding error still counts as the edge
        // 0.3 / 0.1 comes out just under 3, and the added 1e-9 puts it in bin 3 rather than 2. A
        // bin holds its lower edge but not its upper, so a largest value on an edge gets a bin of
        // its own.
        return static_cast<size_t>(std::max(0.0, std::floor((v - h.from) / h.width + 1e-9)));
    };
    size_t bins = bin(hi) + 1;
    h.counts.assign(bins, 0);
    for (double v : values) ++h.counts[std::min(bin(v), bins - 1)];
    return h;
}

std::string histogram_svg(const std::string& title, const std::string& x_label, const Histogram& h) {
    const double x0 = 90, x1 = kWidth - kRight, y1 = kHeight - kBottom;
    std::string s = head(title);
    int top = h.counts.empty() ? 1 : *std::max_element(h.counts.begin(), h.counts.end());
    double scale = 1;
    s += count_axis(x0, x1, y1, top, "runs", &scale);
    size_t n = std::max<size_t>(1, h.counts.size());
    double bw = (x1 - x0) / static_cast<double>(n);
    for (size_t i = 0; i < h.counts.size(); ++i) {
        double bh = h.counts[i] * scale;
        if (h.counts[i] > 0) {
            s += rect(x0 + bw * static_cast<double>(i) + 1, y1 - bh, bw - 2, bh);
            if (bw >= 18) s += text(x0 + bw * (static_cast<double>(i) + 0.5), y1 - bh - 5, num(h.counts[i]), 12);
        }
    }
    // Bin edges along the bottom, thinned to about ten labels.
    size_t every = std::max<size_t>(1, (n + 9) / 10);
    // n bins have n + 1 edges, so i may reach n; 13 bins give every = 2 and labels at edges 0, 2
    // and so on up to 12.
    for (size_t i = 0; i <= n; i += every) {
        double x = x0 + bw * static_cast<double>(i);
        s += line(x, y1, x, y1 + 6, kInk);
        s += text(x, y1 + 24, num(h.from + h.width * static_cast<double>(i)), 14);
    }
    s += line(x0, y1, x1, y1, kInk) + line(x0, kTop, x0, y1, kInk);
    s += text((x0 + x1) / 2, kHeight - 18, x_label, 16);
    s += "</svg>\n";
    return s;
}

std::string bar_chart_svg(const std::string& title, const std::string& x_label,
                          const std::vector<std::pair<std::string, int>>& bars) {
    // The wide left margin holds the names, and the extra 30 on the right leaves room for the
    // count printed after the longest bar.
    const double x0 = 260, x1 = kWidth - kRight - 30, y0 = kTop, y1 = kHeight - kBottom;
    std::string s = head(title);
    int top = 1;
    for (auto& [name, n] : bars) top = std::max(top, n);
    double step = std::max(1.0, round_step(top / 5.0));
    double axis_top = std::ceil(top / step) * step;
    double scale = (x1 - x0) / axis_top;
    for (double v = 0; v <= axis_top + 1e-9; v += step) {
        double x = x0 + v * scale;
        s += line(x, y0, x, y1, kGrid);
        s += text(x, y1 + 24, num(v), 14);
    }
    size_t n = std::max<size_t>(1, bars.size());
    double row = (y1 - y0) / static_cast<double>(n);
    // Bars and letters shrink with the row, within limits: 4 rows are 86 high with bars of 28 and
    // size 15, 30 rows about 11.5 high with bars of 8 and size 9.
    double bh = std::min(28.0, row * 0.7);
    int size = static_cast<int>(std::clamp(row * 0.6, 9.0, 15.0));
    for (size_t i = 0; i < bars.size(); ++i) {
        double cy = y0 + row * (static_cast<double>(i) + 0.5);
        double w = bars[i].second * scale;
        s += text(x0 - 10, cy + size / 3.0, bars[i].first, size, "end");
        if (w > 0) s += rect(x0, cy - bh / 2, w, bh);
        s += text(x0 + w + 6, cy + size / 3.0, num(bars[i].second), size, "start");
    }
    if (bars.empty()) s += text((x0 + x1) / 2, (y0 + y1) / 2, "none", 16);
    s += line(x0, y1, x1, y1, kInk) + line(x0, y0, x0, y1, kInk);
    s += text((x0 + x1) / 2, kHeight - 18, x_label, 16);
    s += "</svg>\n";
    return s;
}

std::string column_chart_svg(const std::string& title, const std::string& x_label, const std::string& y_label,
                             const std::vector<int>& counts) {
    const double x0 = 90, x1 = kWidth - kRight, y1 = kHeight - kBottom;
    std::string s = head(title);
    int top = counts.empty() ? 1 : *std::max_element(counts.begin(), counts.end());
    double scale = 1;
    s += count_axis(x0, x1, y1, top, y_label, &scale);
    size_t n = std::max<size_t>(1, counts.size());
    double bw = (x1 - x0) / static_cast<double>(n);
    // Keeps the axis to at most 15 labels: 40 columns give every = 3, so 0, 3 and so on up to 39.
    size_t every = std::max<size_t>(1, (n + 14) / 15);
    for (size_t i = 0; i < counts.size(); ++i) {
        double cx = x0 + bw * (static_cast<double>(i) + 0.5);
        double bh = counts[i] * scale;
        if (counts[i] > 0) {
            s += rect(cx - bw * 0.4, y1 - bh, bw * 0.8, bh);
            if (bw >= 18) s += text(cx, y1 - bh - 5, num(counts[i]), 12);
        }
        if (i % every == 0) s += text(cx, y1 + 24, std::to_string(i), 14);
    }
    s += line(x0, y1, x1, y1, kInk) + line(x0, kTop, x0, y1, kInk);
    s += text((x0 + x1) / 2, kHeight - 18, x_label, 16);
    s += "</svg>\n";
    return s;
}

std::string share_chart_svg(const std::string& title, const std::string& x_label, const std::string& y_label,
                            double step, const std::vector<double>& shares, const std::vector<int>& base) {
    const double x0 = 90, x1 = kWidth - kRight, y1 = kHeight - kBottom;
    std::string s = head(title);
    double top = 0;
    for (double v : shares) top = std::max(top, 100 * v);
    // The percent axis: grid lines at round percentages up to the largest share.
    double grid = round_step(std::max(top, 1.0) / 5.0);
    // Unlike count_axis, steps below 1 are allowed: a top of 0.8 gives grid lines every 0.2 %. The
    // axis reaches at least 1 %, so shares that are all zero still have a scale.
    double axis_top = std::ceil(std::max(top, 1.0) / grid) * grid;
    double scale = (y1 - kTop) / axis_top;
    for (double v = 0; v <= axis_top + 1e-9; v += grid) {
        double y = y1 - v * scale;
        s += line(x0, y, x1, y, kGrid);
        s += text(x0 - 8, y + 5, num(v) + "%", 14, "end");
    }
    s += text(22, (kTop + y1) / 2, y_label, 16, "middle", ("transform=\"rotate(-90 22 " + fixed((kTop + y1) / 2) + ")\"").c_str());
    size_t n = std::max<size_t>(1, shares.size());
    double bw = (x1 - x0) / static_cast<double>(n);
    size_t every = std::max<size_t>(1, (n + 14) / 15);
    for (size_t i = 0; i < shares.size(); ++i) {
        double cx = x0 + bw * (static_cast<double>(i) + 0.5);
        double bh = 100 * shares[i] * scale;
        if (shares[i] > 0) {
            s += rect(cx - bw * 0.4, y1 - bh, bw * 0.8, bh);
            if (bw >= 30) s += text(cx, y1 - bh - 5, fixed(100 * shares[i]) + "%", 12);
        }
        // There is room for this only up to 15 columns (680 / 15 = 45.3), and base may be shorter
        // than shares.
        if (bw >= 44 && i < base.size()) s += text(cx, y1 + 40, "n=" + num(base[i]), 11, "middle", "fill=\"#666666\"");
        // Placed at the column's left edge, as it names where the step starts: with step 5, column
        // 3 is labelled 15.
        if (i % every == 0) s += text(cx - bw / 2, y1 + 24, num(step * static_cast<double>(i)), 14);
    }
    s += line(x0, y1, x1, y1, kInk) + line(x0, kTop, x0, y1, kInk);
    s += text((x0 + x1) / 2, kHeight - 18, x_label, 16);
    s += "</svg>\n";
    return s;
}

} // namespace swerve
