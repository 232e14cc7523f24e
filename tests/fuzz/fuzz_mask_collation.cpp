// The file list's mask and order. A pattern matches a name exactly when a
// plain backtracking matcher says so (ASCII letters folded, "*" any run of
// characters, "?" one character, a trailing ".*" also matching a name
// without a dot); the program's own masks agree with it too. The order is
// total: the same names in any order of arrival sort the same way.
//
// Input layout: the first line is a pattern, its bytes taken modulo 128 (the
// masks are typed, not listed: the folding is ASCII); every further line is a
// file name, any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filelist/collation.h"
#include "filelist/file_list.h"
#include "filelist/mask.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quill;

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Bytes of the character at name[i]: a whole UTF-8 sequence, or one byte.
size_t characterAt(std::string_view name, size_t i) {
    const auto b = static_cast<unsigned char>(name[i]);
    const size_t len = b < 0xC2 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 1;
    if (i + len > name.size()) return 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

bool glob(std::string_view p, std::string_view n, size_t i, size_t j, std::vector<int8_t>& memo) {
    int8_t& known = memo[i * (n.size() + 1) + j];
    if (known >= 0) return known;
    bool result;
    if (i == p.size())
        result = j == n.size();
    else if (p[i] == '*')
        result = glob(p, n, i + 1, j, memo) ||
                 (j < n.size() && glob(p, n, i, j + characterAt(n, j), memo));
    else if (p[i] == '?')
        result = j < n.size() && glob(p, n, i + 1, j + characterAt(n, j), memo);
    else
        result = j < n.size() && fold(p[i]) == fold(n[j]) && glob(p, n, i + 1, j + 1, memo);
    known = result;
    return result;
}

bool matchesByBacktracking(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return false;
    const auto run = [&](std::string_view p) {
        std::vector<int8_t> memo((p.size() + 1) * (name.size() + 1), -1);
        return glob(p, name, 0, 0, memo);
    };
    if (run(pattern)) return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           run(pattern.substr(0, pattern.size() - 2));
}

bool maskMatches(std::string_view mask, std::string_view name) {
    for (const std::string& piece : filelist::splitMask(mask))
        if (filelist::MaskPattern(piece).matches(name)) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0; // the backtracking matcher is quadratic
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t end = std::min(input.find('\n'), input.size());
    std::string pattern;
    for (const char c : input.substr(0, end))
        pattern += static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    std::vector<std::string> names;
    for (size_t start = end + 1; start <= input.size();) {
        const size_t stop = std::min(input.find('\n', start), input.size());
        names.emplace_back(input.substr(start, stop - start));
        start = stop + 1;
    }

    const filelist::MaskPattern mask(pattern);
    for (const std::string& name : names) {
        FUZZ_CHECK(mask.matches(name) == matchesByBacktracking(pattern, name));
        FUZZ_CHECK(maskMatches(filelist::allFilesMask, name));
        FUZZ_CHECK(maskMatches(filelist::imageMask, name) ==
                   (matchesByBacktracking("*.jpg", name) || matchesByBacktracking("*.tif", name)));
    }

    // The pieces of a mask put together again give the mask.
    const std::vector<std::string> pieces = filelist::splitMask(pattern);
    std::string joined;
    for (size_t k = 0; k < pieces.size(); ++k)
        joined += (k ? ";" : "") + pieces[k];
    FUZZ_CHECK(joined == pattern);

    static const std::unique_ptr<filelist::Collation> orders[] = {
        filelist::Collation::named("C"), filelist::Collation::named("C.UTF-8")};
    for (const auto& order : orders) {
        if (!order) continue;
        std::vector<std::string> sorted = names;
        order->sort(sorted);
        std::vector<std::string> reversed(names.rbegin(), names.rend());
        order->sort(reversed);
        FUZZ_CHECK(sorted == reversed);
        std::vector<std::string> again = sorted;
        order->sort(again);
        FUZZ_CHECK(again == sorted);
        std::vector<std::string> bytes = names, sortedBytes = sorted;
        std::sort(bytes.begin(), bytes.end());
        std::sort(sortedBytes.begin(), sortedBytes.end());
        FUZZ_CHECK(bytes == sortedBytes); // the same names, none lost or added
    }
    return 0;
}
