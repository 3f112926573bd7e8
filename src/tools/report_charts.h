// Charts for the balancing report, written as SVG text by the program itself: a histogram of one
// figure over the runs and a bar chart of counts by name. Each carries a title, labelled axes with
// units and the counts on the bars, so a designer reads it at a glance in any browser or image viewer.
#pragma once

#include <string>
#include <vector>

namespace swerve {

struct Histogram {
    double from = 0;  // the first bin's lower edge
    double width = 1; // every bin's width
    std::vector<int> counts;
};

// Bins for `values`: edges at whole multiples of a round width (1, 2 or 5 times a power of ten, at
// least 1 when `whole` numbers are binned), about a dozen bins from the smallest value to the largest.
Histogram histogram_of(const std::vector<double>& values, bool whole);

// A histogram: x is `x_label` (with its unit), y the number of runs.
std::string histogram_svg(const std::string& title, const std::string& x_label, const Histogram& h);

// Bars by name, longest first as given; horizontal, so long names stay readable.
std::string bar_chart_svg(const std::string& title, const std::string& x_label,
                          const std::vector<std::pair<std::string, int>>& bars);

// Bars over a whole-number axis (a difficulty step, a count), in order, one per value from 0.
std::string column_chart_svg(const std::string& title, const std::string& x_label, const std::string& y_label,
                             const std::vector<int>& counts);

// Shares over steps of a quantity (a life's 5-second steps): one column per step in percent, labelled
// under it with the step's start (`step_unit`, every few steps) and the share over it; `base[i]` is
// what the share of step i is taken of, shown under its column when there is room.
std::string share_chart_svg(const std::string& title, const std::string& x_label, const std::string& y_label,
                            double step, const std::vector<double>& shares, const std::vector<int>& base);

} // namespace swerve
