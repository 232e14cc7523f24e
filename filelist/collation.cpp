#include "filelist/collation.h"

#include <algorithm>
#include <cstdint>

#include "filelist/case_folding.h"
#include "platform/display_text.h"

namespace quill::filelist {
namespace {

// Where bytes outside valid UTF-8 go: the same private-use block the display
// uses, so such a name sorts by its bytes among the other odd names.
constexpr wchar_t strayByteBase = 0xF700;

// Appends the characters of name to text: valid UTF-8 sequences as their code
// points, every other byte as strayByteBase + byte. Returns whether every
// byte was part of valid UTF-8.
bool decodeLeniently(std::string_view name, std::wstring& text) {
    bool valid = true;
    size_t i = 0;
    while (i < name.size()) {
        const auto b0 = static_cast<unsigned char>(name[i]);
        if (b0 < 0x80) { // most names: no call per character
            text += static_cast<wchar_t>(b0);
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (const size_t len = platform::utf8Sequence(name, i, cp)) {
            text += static_cast<wchar_t>(cp);
            i += len;
        } else {
            text += static_cast<wchar_t>(strayByteBase + b0);
            valid = false;
            ++i;
        }
    }
    return valid;
}

// Writes v at p so that byte order of the keys is the order of the values:
// the original, up to six byte UTF-8 form, which keeps that order. Returns
// the end of what it wrote.
char* putOrdered(char* p, uint32_t v) {
    if (v < 0x80) {
        *p++ = static_cast<char>(v);
        return p;
    }
    int tail;
    unsigned lead;
    if (v < 0x800) {
        tail = 1, lead = 0xC0;
    } else if (v < 0x10000) {
        tail = 2, lead = 0xE0;
    } else if (v < 0x200000) {
        tail = 3, lead = 0xF0;
    } else if (v < 0x4000000) {
        tail = 4, lead = 0xF8;
    } else {
        tail = 5, lead = 0xFC;
    }
    *p++ = static_cast<char>(lead | (v >> (6 * tail)));
    for (int k = tail - 1; k >= 0; --k)
        *p++ = static_cast<char>(0x80 | ((v >> (6 * k)) & 0x3F));
    return p;
}

// How many bytes putOrdered writes for v.
size_t orderedSize(uint32_t v) {
    return v < 0x80        ? 1
           : v < 0x800     ? 2
           : v < 0x10000   ? 3
           : v < 0x200000  ? 4
           : v < 0x4000000 ? 5
                           : 6;
}

// Appends the values of [from, to) to a byte key.
void appendOrdered(std::string& out, const wchar_t* from, const wchar_t* to) {
    size_t size = 0;
    for (const wchar_t* v = from; v != to; ++v)
        size += orderedSize(static_cast<uint32_t>(*v));
    const size_t start = out.size();
    out.resize(start + size);
    char* p = out.data() + start;
    for (; from != to; ++from)
        p = putOrdered(p, static_cast<uint32_t>(*from));
}

// Appends collation weights to a byte key in a form that keeps their order
// and is quick to write: the weights a locale hands out are small, and each
// of those takes two bytes, big-endian below 0x8000. Larger ones take four
// bytes (10 and 30 bits) or five (0xC0 and 32 bits); the first byte tells the
// three apart and orders them.
void appendWeights(std::string& out, const wchar_t* from, const wchar_t* to) {
    const size_t start = out.size();
    out.resize(start + 2 * static_cast<size_t>(to - from));
    char* p = out.data() + start;
    for (const wchar_t* w = from; w != to; ++w) {
        const auto v = static_cast<uint32_t>(*w);
        if (v < 0x8000) {
            p[0] = static_cast<char>(v >> 8);
            p[1] = static_cast<char>(v);
            p += 2;
            continue;
        }
        // Room for the rest at the widest: five bytes for this and every later one.
        const size_t at = static_cast<size_t>(p - out.data());
        out.resize(at + 5 * static_cast<size_t>(to - w));
        p = out.data() + at;
        if (v < 0x40000000) {
            const uint32_t u = v | 0x80000000u;
            for (int k = 3; k >= 0; --k)
                *p++ = static_cast<char>(u >> (8 * k));
        } else {
            *p++ = static_cast<char>(0xC0);
            for (int k = 3; k >= 0; --k)
                *p++ = static_cast<char>(v >> (8 * k));
        }
    }
    out.resize(static_cast<size_t>(p - out.data()));
}

// Bytes [at, at + 8) of a key as a number, for comparisons that mostly need
// not look further. Past its end a key reads as zero bytes; the length then
// tells a key from a longer one that goes on with zero bytes.
uint64_t wordAt(std::string_view key, size_t at) {
    uint64_t word = 0;
    for (size_t i = at; i < at + 8; ++i)
        word = (word << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return word;
}

} // namespace

Collation::Collation() : Collation(platform::SortLocale::current()) {}

Collation::Collation(std::unique_ptr<platform::SortLocale> locale) : locale_(std::move(locale)) {
    byCodePoint_ = locale_->ordersByCodePoint();
    utf8_ = locale_->utf8();
    // The folding of the characters most names are made of (ASCII, Latin,
    // Greek, Cyrillic; not always to themselves: a Turkish capital I folds to
    // a dotless i), looked up instead of asked.
    for (wchar_t c = 0; c < foldedBelow; ++c)
        folded_[c] = fold(c);
}

// The locale's lower case first (its own letters, such as the Turkish
// dotless i), then Unicode's folding for every letter the locale does not
// know (C and POSIX know ASCII only) and for the case forms lower case keeps
// apart (a final sigma, Cherokee).
wchar_t Collation::fold(wchar_t c) const {
    return static_cast<wchar_t>(simpleCaseFold(static_cast<char32_t>(locale_->toLower(c))));
}

std::unique_ptr<Collation> Collation::named(const char* localeName) {
    auto locale = platform::SortLocale::named(localeName);
    if (!locale) return nullptr;
    return std::unique_ptr<Collation>(new Collation(std::move(locale)));
}

Collation::~Collation() = default;

void Collation::appendKey(std::string_view name, Scratch& scratch, std::string& out) const {
    std::wstring& text = scratch.text;
    text.clear();
    // A name in UTF-8 reads as UTF-8 under any locale; any other name, under
    // a locale of another code page (ru_RU.CP1251), in that code page.
    if (!decodeLeniently(name, text) && !utf8_) {
        text.clear();
        locale_->decode(name, text, strayByteBase);
    }
    for (wchar_t& c : text)
        c = static_cast<uint32_t>(c) < foldedBelow ? folded_[c] : fold(c);
    if (byCodePoint_) {
        appendOrdered(out, text.data(), text.data() + text.size());
        return;
    }
    // Every name gets the locale's transform (about 0.3 us), ASCII ones too: a
    // cheaper key for them would not be provably right, as en_US ignores
    // punctuation on the first three levels ("a-b" and "ab" tie until the
    // fourth), and whether a locale's ASCII order is one weight per character
    // (no contraction such as Czech "ch") cannot be checked at run time.
    std::wstring& weights = scratch.weights;
    if (weights.size() < text.size() * 8 + 8) weights.resize(text.size() * 8 + 8);
    size_t need;
    while ((need = locale_->transform(weights.data(), text.c_str(), weights.size())) >=
           weights.size())
        weights.resize(need + 1);
    appendWeights(out, weights.data(), weights.data() + need);
}

void Collation::sort(std::vector<std::string>& names) const {
    // All keys in one buffer; what a comparison needs first, the keys' first
    // 24 bytes, stands in the element itself, so most comparisons touch
    // neither the buffer nor the names.
    struct Element {
        uint64_t head[3];
        size_t offset;
        uint32_t length;
        uint32_t index;
    };
    constexpr uint32_t headBytes = 24;
    const size_t n = names.size();
    std::string keys;
    size_t nameBytes = 0;
    for (const std::string& name : names)
        nameBytes += name.size();
    // A transformed key takes about ten bytes per character (four levels).
    keys.reserve(nameBytes * (byCodePoint_ ? 1 : 10));
    Scratch scratch;
    std::vector<Element> order(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t offset = keys.size();
        appendKey(names[i], scratch, keys);
        const auto length = static_cast<uint32_t>(keys.size() - offset);
        const std::string_view key = std::string_view(keys).substr(offset, length);
        order[i] = {{wordAt(key, 0), wordAt(key, 8), wordAt(key, 16)},
                    offset,
                    length,
                    static_cast<uint32_t>(i)};
    }
    const char* base = keys.data();
    std::sort(order.begin(), order.end(), [&](const Element& a, const Element& b) {
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
        if (a.head[2] != b.head[2]) return a.head[2] < b.head[2];
        if (a.length > headBytes && b.length > headBytes) {
            const std::string_view ra(base + a.offset + headBytes, a.length - headBytes);
            const std::string_view rb(base + b.offset + headBytes, b.length - headBytes);
            if (const int c = ra.compare(rb)) return c < 0;
        } else if (a.length != b.length) {
            // Equal as far as the shorter goes: the shorter key first.
            return a.length < b.length;
        }
        return names[a.index] < names[b.index];
    });
    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (const Element& e : order)
        sorted.push_back(std::move(names[e.index]));
    names = std::move(sorted);
}

} // namespace quill::filelist
