#include "platform/sort_locale.h"

#include <cstdint>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <new>
#include <wchar.h>
#include <wctype.h>

namespace quill::platform {

struct SortLocale::Handle {
    locale_t locale;
};

std::unique_ptr<SortLocale> SortLocale::current() {
    const locale_t locale = ::duplocale(::uselocale(locale_t(nullptr)));
    if (!locale) throw std::bad_alloc();
    return std::unique_ptr<SortLocale>(new SortLocale(new Handle{locale}));
}

std::unique_ptr<SortLocale> SortLocale::named(const char* name) {
    const locale_t locale = ::newlocale(LC_ALL_MASK, name, locale_t(nullptr));
    if (!locale) return nullptr;
    return std::unique_ptr<SortLocale>(new SortLocale(new Handle{locale}));
}

SortLocale::SortLocale(Handle* handle) : handle_(handle) {}

SortLocale::~SortLocale() {
    ::freelocale(handle_->locale);
    delete handle_;
}

bool SortLocale::ordersByCodePoint() const {
#ifdef __GLIBC__
    // A private number item of glibc: the count of collation rules, 0 for
    // the locales that order by code point. It comes back in the pointer's
    // low 32 bits.
    const char* rules = ::nl_langinfo_l(_NL_COLLATE_NRULES, handle_->locale);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rules)) == 0;
#else
    return false;
#endif
}

bool SortLocale::utf8() const {
    return std::strcmp(::nl_langinfo_l(CODESET, handle_->locale), "UTF-8") == 0;
}

void SortLocale::decode(std::string_view bytes, std::wstring& out, wchar_t stray) const {
    // mbrtowc has no form that takes a locale: the thread takes this one for
    // the length of the call.
    const locale_t before = ::uselocale(handle_->locale);
    mbstate_t state{};
    size_t i = 0;
    while (i < bytes.size()) {
        wchar_t c = 0;
        const size_t len = ::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
        if (len == 0 || len > bytes.size() - i) { // a zero byte, or no character here
            out += static_cast<wchar_t>(stray + static_cast<unsigned char>(bytes[i]));
            state = mbstate_t{};
            ++i;
            continue;
        }
        out += c;
        i += len;
    }
    ::uselocale(before);
}

wchar_t SortLocale::toLower(wchar_t c) const {
    return static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), handle_->locale));
}

size_t SortLocale::transform(wchar_t* out, const wchar_t* text, size_t size) const {
    return ::wcsxfrm_l(out, text, size, handle_->locale);
}

} // namespace quill::platform
