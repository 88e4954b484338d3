// The setting as a chart's heading and legend state it.
#include "charts/setting_texts.hpp"

#include "charts/number_texts.hpp"

namespace fairness_api::drawing {

// Standardized metrics with higher predictions favourable get a mirrored line, so a threshold of
// 30 is drawn at −30; every other case draws the threshold as given.
double threshold_line(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
    return standardized(metric) && fav.favorable_class == 1 ? -metric_threshold : metric_threshold;
}

std::string threshold_text(metric_kind metric, double metric_threshold, const favourable_setting &fav) {
    const double line = threshold_line(metric, metric_threshold, fav);
    // Only a standardized metric with lower predictions favourable fails above its line; every
    // other case fails below it.
    const bool fails_above = standardized(metric) && fav.favorable_class == 0;
    std::string text = metric_display_name(metric) + (fails_above ? " above " : " below ") +
                       with_minus_sign(given_number(line)) + " fails";
    // The line differs from the threshold only when mirrored, so the user's own number is added
    // then: "SMD below −30 fails (threshold 30)".
    if (line != metric_threshold)
        text += " (threshold " + with_minus_sign(given_number(metric_threshold)) + ")";
    return text;
}

std::vector<std::string> setting_lines(const chart_figure &chart, metric_kind metric, double metric_threshold,
                                       const favourable_setting &fav, const std::string &threshold) {
    const std::string favourable = favourable_text(metric, fav, threshold);
    const std::string line = threshold_text(metric, metric_threshold, fav);
    const std::string both = favourable + "   \u00b7   " + line;
    // Both parts stay on one line only if their width at title size leaves a 20-pixel margin in
    // the figure; otherwise each part gets its own line.
    if (chart.text_pixels(both, title_points) <= chart.width_pixels() - 20.0) return {both};
    return {favourable, line};
}

std::string favourable_text(metric_kind metric, const favourable_setting &fav, const std::string &threshold) {
    if (standardized(metric))
        return std::string("favourable: ") + (fav.favorable_class == 1 ? "higher" : "lower") + " predictions";
    // An empty `threshold` falls back to the favourable setting's own threshold number.
    return std::string("favourable: Prediction ") + (fav.favorable_class == 1 ? "\u2265 " : "< ") +
           (threshold.empty() ? with_minus_sign(given_number(fav.threshold)) : threshold);
}

void setting_heading(chart_figure &chart, const std::string &title, metric_kind metric, double metric_threshold,
                     const favourable_setting &fav, const std::string &threshold) {
    std::vector<std::string> heading{title};
    for (std::string &line : setting_lines(chart, metric, metric_threshold, fav, threshold))
        heading.push_back(std::move(line));
    chart.heading(heading);
}

}  // namespace fairness_api::drawing
