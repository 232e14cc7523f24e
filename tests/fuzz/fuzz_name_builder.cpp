// BuildNewName over arbitrary names, find/put lists and template fields,
// checked against a plain restatement of the naming rules.
//
// Input layout: byte 0 holds the find-and-put option (bit 0) and the number of
// find lines (bits 4-7); the rest is split at zero bytes (a file name can hold
// none) into the file name, the five template fields in the order of
// TemplateFields, that many find lines, and put lines for whatever is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "naming/name_builder.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quill::naming;

namespace {

std::vector<std::string> splitAtZero(std::string_view s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = s.find('\0', start);
        if (end == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool digitsOnly(std::string_view s) {
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// The value of a digit group as decimal text without leading zeros ("" for 0),
// or nullopt-like `tooLarge` past 2147483647; done on text, so no overflow.
std::string groupValue(std::string_view group, bool& tooLarge) {
    const size_t nz = group.find_first_not_of('0');
    const std::string v =
        nz == std::string_view::npos ? std::string() : std::string(group.substr(nz));
    tooLarge = v.size() > 10 || (v.size() == 10 && v > "2147483647");
    return v;
}

struct Expected {
    std::string first;  // first number, "" when missing
    std::string second; // second number, "" when missing
    bool firstTooLarge = false;
};

Expected expectedNumbers(std::string_view name) {
    std::string filtered(name);
    for (char& c : filtered)
        if (!isDigit(c)) c = ' ';
    std::vector<std::string> groups;
    size_t i = 0;
    while (groups.size() < 2) {
        const size_t b = filtered.find_first_not_of(' ', i);
        if (b == std::string::npos) break;
        size_t e = filtered.find(' ', b);
        if (e == std::string::npos) e = filtered.size();
        groups.push_back(filtered.substr(b, e - b));
        i = e;
    }
    Expected ex;
    for (size_t g = 0; g < groups.size(); ++g) {
        bool tooLarge = false;
        const std::string v = groupValue(groups[g], tooLarge);
        if (tooLarge) {
            if (g == 0) ex.firstTooLarge = true;
            break; // the extraction ends; nothing later is stored
        }
        (g == 0 ? ex.first : ex.second) = v;
    }
    return ex;
}

std::string expectedPutWord(std::string_view name, const NameInputs& in) {
    if (!in.findAndPut) return {};
    std::string word;
    for (size_t k = 0; k < in.findList.size(); ++k) {
        const std::string& f = in.findList[k];
        if (f.empty() || name.find(f) == std::string_view::npos) continue;
        word = k < in.putList.size() ? in.putList[k] : std::string();
    }
    return word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    std::vector<std::string> parts =
        splitAtZero(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    parts.resize(std::max<size_t>(parts.size(), 6));

    const std::string& fileName = parts[0];
    NameInputs in;
    in.findAndPut = (flags & 1) != 0;
    in.fields.firstNumberPrefix = parts[1];
    in.fields.secondNumberPrefix = parts[2];
    in.fields.namePrefix = parts[3];
    in.fields.separator = parts[4];
    in.fields.extension = parts[5];
    const size_t findCount = std::min<size_t>(flags >> 4, parts.size() - 6);
    in.findList.assign(parts.begin() + 6, parts.begin() + 6 + static_cast<long>(findCount));
    in.putList.assign(parts.begin() + 6 + static_cast<long>(findCount), parts.end());

    const NewName got = BuildNewName(fileName, in);
    const TemplateFields& f = in.fields;

    FUZZ_CHECK(got.name.starts_with(f.namePrefix));
    FUZZ_CHECK(got.name.ends_with(f.extension));
    FUZZ_CHECK(got.firstNumber.starts_with(f.firstNumberPrefix));

    const std::string firstDigits = got.firstNumber.substr(f.firstNumberPrefix.size());
    FUZZ_CHECK(digitsOnly(firstDigits));
    FUZZ_CHECK(firstDigits.empty() || firstDigits[0] != '0');

    // The documented choice for the second-number prefix: it stands only in
    // front of a second number that is there.
    std::string secondDigits;
    if (!got.secondNumber.empty()) {
        FUZZ_CHECK(got.secondNumber.starts_with(f.secondNumberPrefix));
        secondDigits = got.secondNumber.substr(f.secondNumberPrefix.size());
        FUZZ_CHECK(!secondDigits.empty());
    }
    FUZZ_CHECK(digitsOnly(secondDigits));
    FUZZ_CHECK(secondDigits.empty() || secondDigits[0] != '0');

    const Expected ex = expectedNumbers(fileName);
    FUZZ_CHECK(firstDigits == ex.first);
    FUZZ_CHECK(secondDigits == ex.second);
    if (ex.firstTooLarge) FUZZ_CHECK(firstDigits.empty() && got.secondNumber.empty());

    const NumberSlots slots = extractNumbers(fileName);
    FUZZ_CHECK(slots.first >= 0 && slots.second >= 0);
    FUZZ_CHECK((slots.first == 0 ? std::string() : std::to_string(slots.first)) == ex.first);
    FUZZ_CHECK((slots.second == 0 ? std::string() : std::to_string(slots.second)) == ex.second);

    const std::string putWord = expectedPutWord(fileName, in);
    FUZZ_CHECK(findPutWord(fileName, in) == putWord);
    FUZZ_CHECK(got.name == f.namePrefix + got.firstNumber + f.separator + got.secondNumber +
                               putWord + f.extension);

    // The preview is the same builder, one line per name, the last one's numbers.
    const Preview preview = BuildPreview({fileName, fileName}, in);
    FUZZ_CHECK(preview.lines.size() == 2 && preview.lines[0] == got.name &&
               preview.lines[1] == got.name);
    FUZZ_CHECK(preview.last && preview.last->firstNumber == got.firstNumber &&
               preview.last->secondNumber == got.secondNumber);
    return 0;
}
