#include "naming/name_builder.h"

#include <charconv>
#include <cstdint>

namespace quill::naming {
namespace {

constexpr std::int64_t numberLimit = 2147483647;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The put-word without a copy; empty when no find line matches.
std::string_view putWordOf(std::string_view fileName, const NameInputs& inputs) {
    if (!inputs.findAndPut) return {};
    const std::string* word = nullptr;
    for (size_t k = 0; k < inputs.findList.size(); ++k) {
        const std::string& find = inputs.findList[k];
        if (find.empty() || fileName.find(find) == std::string_view::npos) continue;
        // The last matching line wins; a missing partner line empties the word.
        word = k < inputs.putList.size() ? &inputs.putList[k] : nullptr;
    }
    return word ? std::string_view(*word) : std::string_view();
}

} // namespace

std::string findPutWord(std::string_view fileName, const NameInputs& inputs) {
    return std::string(putWordOf(fileName, inputs));
}

// Only the first two digit groups reach the name: later groups (the number
// table's slots 3 to 5 and anything past them) can neither change nor stop
// the first two, so reading ends after the second.
NumberSlots extractNumbers(std::string_view fileName) {
    NumberSlots slots;
    size_t i = 0;
    for (int group = 1; group <= 2; ++group) {
        while (i < fileName.size() && !isDigit(fileName[i]))
            ++i;
        if (i == fileName.size()) break;
        std::int64_t value = 0;
        bool tooLarge = false;
        for (; i < fileName.size() && isDigit(fileName[i]); ++i) {
            if (!tooLarge) {
                value = value * 10 + (fileName[i] - '0');
                tooLarge = value > numberLimit;
            }
        }
        if (tooLarge) break; // ends the extraction; this group is not stored
        (group == 1 ? slots.first : slots.second) = static_cast<int>(value);
    }
    return slots;
}

namespace {

// A number as its text: empty for 0 (a number 0 counts as missing).
struct NumberText {
    char digits[12] = {};
    size_t size = 0;
    explicit NumberText(int value) {
        if (value != 0)
            size = size_t(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    }
    std::string_view view() const { return {digits, size}; }
};

// What a new name is made of, with no copies of the template fields.
struct NameParts {
    NumberText first;
    NumberText second;
    std::string_view putWord;
};

NameParts partsOf(std::string_view fileName, const NameInputs& inputs) {
    const NumberSlots slots = extractNumbers(fileName);
    return {NumberText(slots.first), NumberText(slots.second), putWordOf(fileName, inputs)};
}

// The second-number prefix goes in front of the second number only when there
// is one.
std::string_view secondPrefix(const NameParts& parts, const TemplateFields& f) {
    return parts.second.size != 0 ? std::string_view(f.secondNumberPrefix) : std::string_view();
}

std::string composeName(const NameParts& parts, const TemplateFields& f) {
    const std::string_view second = secondPrefix(parts, f);
    std::string name;
    name.reserve(f.namePrefix.size() + f.firstNumberPrefix.size() + parts.first.size +
                 f.separator.size() + second.size() + parts.second.size + parts.putWord.size() +
                 f.extension.size());
    name += f.namePrefix;
    name += f.firstNumberPrefix;
    name += parts.first.view();
    name += f.separator;
    name += second;
    name += parts.second.view();
    name += parts.putWord;
    name += f.extension;
    return name;
}

} // namespace

NewName BuildNewName(std::string_view fileName, const NameInputs& inputs) {
    const TemplateFields& f = inputs.fields;
    const NameParts parts = partsOf(fileName, inputs);
    NewName out;
    out.firstNumber = f.firstNumberPrefix;
    out.firstNumber += parts.first.view();
    out.secondNumber = secondPrefix(parts, f);
    out.secondNumber += parts.second.view();
    out.name = composeName(parts, f);
    return out;
}

Preview BuildPreview(const std::vector<std::string>& fileNames, const NameInputs& inputs) {
    Preview preview;
    if (fileNames.empty()) return preview;
    preview.lines.reserve(fileNames.size());
    for (const std::string& name : fileNames)
        preview.lines.push_back(composeName(partsOf(name, inputs), inputs.fields));
    preview.last = BuildNewName(fileNames.back(), inputs);
    return preview;
}

} // namespace quill::naming
