// The groups of every category and range pair of a service in one small code
// per row, so that one pass counts each row once into one table over all
// those pairs' groups, and each pair's counts are summed out of that table.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/model_data.hpp"
#include "data/pair_members.hpp"

namespace fairness_api {

namespace py = pybind11;

// Pairs are combined in chunks of up to five: pair k of a chunk adds its
// group (0 reference, 1 protected, 2 neither) times 3^k to the chunk's code,
// which then fits a byte (3^5 = 243 codes).
struct combined_groups {
    static constexpr std::size_t pairs_per_chunk = 5;

    struct chunk {
        std::vector<std::size_t> pairs;  // positions in the pair list, digit k = pairs[k]
        std::size_t codes = 1;           // 3^pairs.size()
        py::array_t<std::uint8_t> array;
        const std::uint8_t *code = nullptr;  // one per row
    };
    std::vector<chunk> chunks;
};

// What the combined codes of these pairs are kept under: the counted pairs
// as the passes read them (their kept columns and groups) and their rows in
// the pair list.
std::string combined_key(const std::vector<pair_members> &pairs);

// The combined codes of the counted pairs among `pairs` over `rows` rows
// (across threads; the pairs' columns must be read already).
std::shared_ptr<const combined_groups> combine_groups(const std::vector<pair_members> &pairs, std::size_t rows);

// The combined codes of the counted pairs among `pairs` over the model's
// rows, made on first use and kept on the model for the same pairs.
std::shared_ptr<const combined_groups> combined_groups_of(const model_data &model,
                                                          const std::vector<pair_members> &pairs);

// Whether `combined` holds every counted pair among `pairs` once, at its row,
// and nothing else: codes made for other pairs would count rows into the
// wrong pair's sums, or past the last.
bool combines(const combined_groups &combined, const std::vector<pair_members> &pairs);

}  // namespace fairness_api
