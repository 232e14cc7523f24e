#pragma once
// The order of the file list: ascending by the collation of a locale with
// letter case ignored, names that still compare equal ordered by their bytes,
// so the order never depends on the order the directory reported them in.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sort_locale.h"

namespace quill::filelist {

class Collation {
public:
    // The calling thread's current locale (as setlocale or uselocale left it).
    Collation();
    // A named locale; nullptr when it is not installed.
    static std::unique_ptr<Collation> named(const char* localeName);
    ~Collation();
    Collation(const Collation&) = delete;
    Collation& operator=(const Collation&) = delete;

    // Sorts in place; O(n log n) with one key per name.
    void sort(std::vector<std::string>& names) const;

private:
    struct Scratch {
        std::wstring text, weights;
    };
    explicit Collation(std::unique_ptr<platform::SortLocale> locale);
    // The sort key of a name: its text (UTF-8 read leniently, a byte that is not
    // part of valid UTF-8 taken as a private-use character; under a locale of
    // another code page, a name that is not UTF-8 read in that code page),
    // case folded, then transformed by the locale's collation. Keys compare
    // byte for byte.
    void appendKey(std::string_view name, Scratch& scratch, std::string& out) const;

    wchar_t fold(wchar_t c) const;

    std::unique_ptr<platform::SortLocale> locale_;
    bool byCodePoint_ = false;
    bool utf8_ = true;
    static constexpr wchar_t foldedBelow = 0x800;
    wchar_t folded_[foldedBelow] = {};
};

} // namespace quill::filelist
