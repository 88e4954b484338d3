// Combining the groups of the category and range pairs into one code per row.
#include "compute/combined_groups.hpp"

#include <algorithm>
#include <cstring>

#include "compute/parallel.hpp"
#include "compute/row_blocks.hpp"

namespace fairness_api {

namespace {

// Appends the raw bytes of `value`, so two values give the same key only when their bytes match;
// equal doubles with different bits, such as 0.0 and -0.0, give different keys.
template <class T>
void append_bits(std::string &key, const T &value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

}  // namespace

// Each counted pair appends the same fixed-width fields in list order, so the concatenation needs
// no separators and is a different string whenever any field or position differs.
std::string combined_key(const std::vector<pair_members> &pairs) {
    std::string key;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const pair_members &pair = pairs[p];
        // Pairs that are not counted add nothing to the key, just as combine_groups and combines
        // skip them.
        if (!counted(pair)) continue;
        // A chunk names its pairs by their rows in the pair list: the same
        // pairs at other rows (a weighted pair before them removed) are
        // other codes.
        append_bits(key, p);
        append_bits(key, pair.kind);
        append_bits(key, pair.codes);
        append_bits(key, pair.reference_code);
        append_bits(key, pair.protected_code);
        append_bits(key, pair.values);
        for (double bound : {pair.reference_low, pair.reference_high, pair.protected_low, pair.protected_high})
            append_bits(key, bound);
    }
    return key;
}

// Works in two steps: it first assigns the counted pairs to chunks in list order, then fills every
// chunk's byte per row, slice by slice on the worker threads.
std::shared_ptr<const combined_groups> combine_groups(const std::vector<pair_members> &pairs, std::size_t rows) {
    auto out = std::make_shared<combined_groups>();
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        if (!counted(pairs[p])) continue;
        // Starts a new chunk when there is none yet or the last one is full. With 7 counted pairs,
        // this gives chunks of 5 and 2 pairs, whose codes are 243 and 9.
        if (out->chunks.empty() || out->chunks.back().pairs.size() == combined_groups::pairs_per_chunk)
            out->chunks.emplace_back();
        combined_groups::chunk &chunk = out->chunks.back();
        chunk.pairs.push_back(p);
        chunk.codes *= 3;
    }
    // The raw pointers are taken here, on the calling thread, because the slice tasks must not
    // touch the Python arrays themselves.
    std::vector<std::uint8_t *> codes;
    for (combined_groups::chunk &chunk : out->chunks) {
        // NumPy's allocation gives large arrays huge pages.
        chunk.array = py::array_t<std::uint8_t>(static_cast<py::ssize_t>(rows));
        codes.push_back(chunk.array.mutable_data());
        chunk.code = codes.back();
    }

    const row_slices slices = slice_rows(rows);
    for_each_slice(slices.count, [&](std::size_t slice, std::size_t) {
        // These scratch buffers live on the task's own stack, so concurrent slices share nothing
        // but the output bytes, and each slice writes only its own rows.
        std::uint32_t group[rows::block];
        std::uint32_t code[rows::block];
        for (std::size_t row = slices.begin(slice); row < slices.end(slice); row += rows::block) {
            const std::size_t count = std::min(rows::block, slices.end(slice) - row);
            for (std::size_t c = 0; c < out->chunks.size(); ++c) {
                const combined_groups::chunk &chunk = out->chunks[c];
                // The code is reset for each chunk and block, because each chunk's digits restart
                // at 3^0.
                std::fill(code, code + count, 0u);
                std::uint32_t digit = 1;
                for (std::size_t p : chunk.pairs) {
                    rows::fill_groups(pairs[p], row, count, group);
                    // Pair k of the chunk adds its group times 3^k. For example, group 1 for the
                    // first pair and 2 for the second gives 1*1 + 2*3 = 7.
                    for (std::size_t j = 0; j < count; ++j) code[j] += digit * group[j];
                    digit *= 3;
                }
                std::uint8_t *to = codes[c] + row;
                // The cast to one byte is exact: with at most five pairs the largest code is 3^5 -
                // 1 = 242.
                for (std::size_t j = 0; j < count; ++j) to[j] = static_cast<std::uint8_t>(code[j]);
            }
        }
    });
    return out;
}

std::shared_ptr<const combined_groups> combined_groups_of(const model_data &model,
                                                          const std::vector<pair_members> &pairs) {
    const std::string key = combined_key(pairs);
    // Looks up codes kept on the model under the same key, and builds and keeps them only on a
    // miss.
    std::shared_ptr<const combined_groups> codes = model.kept_combined(key);
    if (!codes) {
        codes = combine_groups(pairs, model.rows());
        model.keep_combined(key, codes);
    }
    return codes;
}

bool combines(const combined_groups &combined, const std::vector<pair_members> &pairs) {
    std::vector<bool> seen(pairs.size(), false);
    for (const combined_groups::chunk &chunk : combined.chunks) {
        // More than five pairs in a chunk would overflow the byte code.
        if (chunk.pairs.size() > combined_groups::pairs_per_chunk) return false;
        for (std::size_t p : chunk.pairs) {
            // A position past the list, a pair seen twice, or a pair that is not counted each make
            // the codes unusable for `pairs`.
            if (p >= pairs.size() || seen[p] || !counted(pairs[p])) return false;
            seen[p] = true;
        }
    }
    // Every counted pair must also appear in some chunk.
    for (std::size_t p = 0; p < pairs.size(); ++p)
        if (counted(pairs[p]) && !seen[p]) return false;
    return true;
}

}  // namespace fairness_api
