// Quantile edges by NumPy's default (linear) rule, to the last bit, from the
// few order statistics they need rather than a sort of the whole column.
#include "compute/quantiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "compute/parallel.hpp"

namespace fairness_api {

namespace {

// numpy.quantile's interpolation between two neighbours: from below for a
// weight under one half, from above otherwise.
double interpolate(double below, double above, double weight) {
    const double difference = above - below;
    if (weight >= 0.5) return above - difference * (1.0 - weight);
    return below + difference * weight;
}

// Puts the value of each rank in `ranks[first, last)` (ascending) where a
// sort would put it, within values[begin, end), which holds exactly those
// ranks' places: the middle rank by selection, then the ranks on each side
// within the part on that side.
void select_ranks(std::vector<double> &values, std::size_t begin, std::size_t end,
                  const std::vector<std::size_t> &ranks, std::size_t first, std::size_t last) {
    if (first >= last) return;
    const std::size_t middle = first + (last - first) / 2;
    const auto at = [&](std::size_t i) { return values.begin() + static_cast<std::ptrdiff_t>(i); };
    std::nth_element(at(begin), at(ranks[middle]), at(end));
    select_ranks(values, begin, ranks[middle], ranks, first, middle);
    select_ranks(values, ranks[middle] + 1, end, ranks, middle + 1, last);
}

// The values of the given ranks (ascending, distinct) among the finite
// values, as a sort of them would place them. The finite values are counted
// into buckets of equal width between the lowest and the highest (which
// keeps their order), and only the buckets that hold a rank are gathered and
// searched: three passes over the column and nothing as large as it, unless
// most values share one bucket.
std::vector<double> order_statistics(std::span<const double> values, double lowest, double highest,
                                     const std::vector<std::size_t> &ranks) {
    constexpr std::size_t buckets = std::size_t(1) << 16;
    double scale = static_cast<double>(buckets) / (highest - lowest);
    // A range too wide or too narrow to scale goes into one bucket.
    if (!std::isfinite(highest - lowest) || !std::isfinite(scale)) scale = 0.0;
    auto bucket_of = [&](double v) -> std::size_t {
        if (scale == 0.0) return 0;  // v - lowest may overflow; inf * 0 is NaN
        const double place = (v - lowest) * scale;
        return place >= static_cast<double>(buckets - 1) ? buckets - 1 : static_cast<std::size_t>(place);
    };
    // Both passes over the column run on the worker threads, each worker
    // with counts and gathered values of its own.
    const std::size_t workers = worker_count();
    const row_slices slices = slice_rows(values.size());
    std::vector<std::vector<std::uint64_t>> counted(workers);
    for_each_slice(
        slices.count,
        [&](std::size_t slice, std::size_t worker) {
            std::vector<std::uint64_t> &mine = counted[worker];
            if (mine.empty()) mine.assign(buckets, 0);
            for (std::size_t i = slices.begin(slice); i < slices.end(slice); ++i)
                if (std::isfinite(values[i])) ++mine[bucket_of(values[i])];
        },
        workers);
    std::vector<std::uint64_t> count(buckets, 0);
    for (const std::vector<std::uint64_t> &mine : counted)
        for (std::size_t b = 0; b < mine.size(); ++b) count[b] += mine[b];

    // The bucket of each rank, and the ranks within it.
    std::vector<std::int32_t> gathered(buckets, -1);
    struct part {
        std::size_t first_rank = 0;  // the rank of the bucket's lowest value
        std::vector<double> values;
        std::vector<std::size_t> ranks;  // within the bucket
        std::vector<std::size_t> of;     // positions in `ranks`
    };
    std::vector<part> parts;
    std::size_t bucket = 0, below = 0;
    for (std::size_t r = 0; r < ranks.size(); ++r) {
        while (below + count[bucket] <= ranks[r]) below += count[bucket++];
        if (gathered[bucket] < 0) {
            gathered[bucket] = static_cast<std::int32_t>(parts.size());
            parts.push_back({below, {}, {}, {}});
            parts.back().values.reserve(count[bucket]);
        }
        part &p = parts[static_cast<std::size_t>(gathered[bucket])];
        p.ranks.push_back(ranks[r] - below);
        p.of.push_back(r);
    }
    // A part's values in any order: the selection below does not depend on it.
    std::vector<std::vector<std::vector<double>>> found(workers);
    for_each_slice(
        slices.count,
        [&](std::size_t slice, std::size_t worker) {
            std::vector<std::vector<double>> &mine = found[worker];
            if (mine.empty()) mine.resize(parts.size());
            for (std::size_t i = slices.begin(slice); i < slices.end(slice); ++i)
                if (std::isfinite(values[i])) {
                    const std::int32_t g = gathered[bucket_of(values[i])];
                    if (g >= 0) mine[static_cast<std::size_t>(g)].push_back(values[i]);
                }
        },
        workers);
    for (const std::vector<std::vector<double>> &mine : found)
        for (std::size_t g = 0; g < mine.size(); ++g)
            parts[g].values.insert(parts[g].values.end(), mine[g].begin(), mine[g].end());

    std::vector<double> out(ranks.size());
    for (part &p : parts) {
        select_ranks(p.values, 0, p.values.size(), p.ranks, 0, p.ranks.size());
        for (std::size_t i = 0; i < p.ranks.size(); ++i) out[p.of[i]] = p.values[p.ranks[i]];
    }
    return out;
}

}  // namespace

std::vector<double> quantile_edges(std::span<const double> values, std::size_t bins) {
    // How many values are finite, and the smallest and largest of them, by
    // slices on the worker threads.
    struct finite_part {
        std::size_t count = 0;
        double lowest = INFINITY, highest = -INFINITY;
    };
    const row_slices slices = slice_rows(values.size());
    std::vector<finite_part> part(slices.count);
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
        finite_part mine;
        for (std::size_t i = slices.begin(slice); i < slices.end(slice); ++i) {
            const bool finite = std::isfinite(values[i]);
            mine.count += finite ? 1 : 0;
            mine.lowest = std::min(mine.lowest, finite ? values[i] : INFINITY);
            mine.highest = std::max(mine.highest, finite ? values[i] : -INFINITY);
        }
        part[slice] = mine;
    });
    std::size_t finite = 0;
    double lowest = INFINITY, highest = -INFINITY;
    for (const finite_part &mine : part) {
        finite += mine.count;
        lowest = std::min(lowest, mine.lowest);
        highest = std::max(highest, mine.highest);
    }
    std::vector<double> edges;
    if (finite == 0 || bins == 0) return edges;

    // Edge k lies at position last * k / bins of the sorted values, between
    // the ranks either side of it.
    const std::size_t last = finite - 1;
    std::vector<double> positions;
    std::vector<std::size_t> ranks;
    for (std::size_t k = 0; k <= bins; ++k) {
        const double position = static_cast<double>(last) * (static_cast<double>(k) / static_cast<double>(bins));
        positions.push_back(position);
        const auto index = static_cast<std::size_t>(std::floor(position));
        ranks.push_back(index);
        if (position < static_cast<double>(last)) ranks.push_back(index + 1);
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    const std::vector<double> statistics = order_statistics(values, lowest, highest, ranks);
    auto value_of = [&](std::size_t rank) {
        return statistics[static_cast<std::size_t>(std::lower_bound(ranks.begin(), ranks.end(), rank) - ranks.begin())];
    };

    for (double position : positions) {
        double edge = value_of(last);
        if (position < static_cast<double>(last)) {
            const double below = std::floor(position);
            const auto index = static_cast<std::size_t>(below);
            edge = interpolate(value_of(index), value_of(index + 1), position - below);
        }
        // Zeros of both signs compare equal, and which of them a selection
        // puts at a rank is chance (NumPy's too): an edge of zero is +0.0,
        // which reads "0" rather than "-0".
        edge += 0.0;
        if (edges.empty() || edge > edges.back()) edges.push_back(edge);
    }
    return edges;
}

}  // namespace fairness_api
