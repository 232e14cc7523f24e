/*
 * Looks a character up by binary search in a table of runs; one in no run folds to itself.
 */
#include "platform/case_folding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quill::platform {
namespace {

// Code points first..last, every stride-th, fold to themselves + offset.
struct FoldRun {
    uint32_t first, last;
    int32_t offset;
    uint32_t stride;
};

// Must ascend by first, without overlaps: the lookup tries a single run.
constexpr FoldRun runs[] = {
#include "platform/case_folding_table.inc"
};

} // namespace

char32_t simpleCaseFold(char32_t c) {
    if (c < 0x41) return c;
    const auto* run = std::upper_bound(std::begin(runs), std::end(runs), uint32_t(c),
                                       [](uint32_t v, const FoldRun& r) { return v < r.first; });
    if (run == std::begin(runs)) return c;
    --run;
    // In a run with first 0x100 and stride 2, 0x101 stays itself.
    if (c > run->last || (c - run->first) % run->stride != 0) return c;
    return static_cast<char32_t>(static_cast<int64_t>(c) + run->offset);
}

} // namespace quill::platform
