#include "filelist/collation.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <wchar.h>
#include <wctype.h>

namespace quill::filelist {
namespace {

// Where bytes outside valid UTF-8 go: the same private-use block the display
// uses, so such a name sorts by its bytes among the other odd names.
constexpr wchar_t strayByteBase = 0xF700;

// Appends the characters of name to text: valid UTF-8 sequences as their code
// points, every other byte as strayByteBase + byte.
void decodeLeniently(std::string_view name, std::wstring& text) {
    size_t i = 0;
    while (i < name.size()) {
        const auto b0 = static_cast<unsigned char>(name[i]);
        if (b0 < 0x80) {
            text += static_cast<wchar_t>(b0);
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0, min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        }
        bool valid = len != 0 && i + len <= name.size();
        for (size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(name[i + k]);
            valid = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        valid = valid && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (valid) {
            text += static_cast<wchar_t>(cp);
            i += len;
        } else {
            text += static_cast<wchar_t>(strayByteBase + b0);
            ++i;
        }
    }
}

} // namespace

Collation::Collation() : locale_(::duplocale(::uselocale(locale_t(nullptr)))) {
    if (!locale_) throw std::bad_alloc();
}

std::unique_ptr<Collation> Collation::named(const char* localeName) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, localeName, locale_t(nullptr));
    if (!locale) return nullptr;
    return std::unique_ptr<Collation>(new Collation(locale));
}

Collation::~Collation() {
    ::freelocale(locale_);
}

void Collation::appendKey(std::string_view name, std::wstring& text, std::wstring& out) const {
    text.clear();
    decodeLeniently(name, text);
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), locale_));
    const size_t start = out.size();
    size_t room = text.size() * 4 + 8;
    for (;;) {
        out.resize(start + room);
        const size_t need = ::wcsxfrm_l(out.data() + start, text.c_str(), room, locale_);
        if (need < room) {
            out.resize(start + need);
            return;
        }
        room = need + 1;
    }
}

std::wstring Collation::key(std::string_view name) const {
    std::wstring text, out;
    appendKey(name, text, out);
    return out;
}

bool Collation::less(std::string_view a, std::string_view b) const {
    const std::wstring ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a < b;
}

void Collation::sort(std::vector<std::string>& names) const {
    const size_t n = names.size();
    // All keys in one buffer: one allocation, and neighbouring keys in memory.
    std::wstring keys, text;
    std::vector<size_t> ends(n);
    for (size_t i = 0; i < n; ++i) {
        appendKey(names[i], text, keys);
        ends[i] = keys.size();
    }
    const auto keyOf = [&](size_t i) {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::wstring_view(keys).substr(begin, ends[i] - begin);
    };
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = keyOf(a).compare(keyOf(b));
        return c != 0 ? c < 0 : names[a] < names[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

} // namespace quill::filelist
