#pragma once
// The locale calls the file list order is made of: case folding and the
// collation transform of a glibc locale, and whether it orders by code point.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quill::platform {

class SortLocale {
public:
    // The calling thread's current locale (as setlocale or uselocale left it).
    static std::unique_ptr<SortLocale> current();
    // A named locale; nullptr when it is not installed.
    static std::unique_ptr<SortLocale> named(const char* name);
    ~SortLocale();
    SortLocale(const SortLocale&) = delete;
    SortLocale& operator=(const SortLocale&) = delete;

    // Whether the collation is by code point alone (C, POSIX, C.UTF-8): then
    // a text is its own sort key and transform can be left out.
    bool ordersByCodePoint() const;
    // Whether the locale's code page is UTF-8.
    bool utf8() const;
    // Appends the characters of bytes read in the locale's code page; a byte
    // that starts no character there is appended as stray + byte.
    void decode(std::string_view bytes, std::wstring& out, wchar_t stray) const;
    wchar_t toLower(wchar_t c) const;
    // wcsxfrm_l: writes at most size weights of text to out and returns how
    // many the whole transform needs (out holds them all when less than size).
    size_t transform(wchar_t* out, const wchar_t* text, size_t size) const;

private:
    struct Handle;
    explicit SortLocale(Handle* handle);
    Handle* handle_;
};

} // namespace quill::platform
