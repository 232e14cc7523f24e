#pragma once
// The form of a Russian noun after a count: 1, 21, 101 take `one`; 2-4, 22-24
// take `few`; 0, 5-20, 25-30, 111-114 take `many`.
#include <cstddef>

namespace quill::app {

template <typename T> T RussianPlural(size_t count, T one, T few, T many) {
    const size_t tens = count % 100;
    const size_t units = count % 10;
    if (units == 1 && tens != 11) return one;
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) return few;
    return many;
}

} // namespace quill::app
