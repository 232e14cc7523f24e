#include "naming/name_builder.h"

#include <cstdint>

namespace quill::naming {
namespace {

constexpr std::int64_t numberLimit = 2147483647;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string numberText(int value) { return value == 0 ? std::string() : std::to_string(value); }

} // namespace

std::string findPutWord(std::string_view fileName, const NameInputs& inputs) {
    if (!inputs.findAndPut) return {};
    const std::string* word = nullptr;
    bool matched = false;
    for (size_t k = 0; k < inputs.findList.size(); ++k) {
        const std::string& find = inputs.findList[k];
        if (find.empty() || fileName.find(find) == std::string_view::npos) continue;
        // The last matching line wins; a missing partner line empties the word.
        matched = true;
        word = k < inputs.putList.size() ? &inputs.putList[k] : nullptr;
    }
    return matched && word ? *word : std::string();
}

// Only the first two digit groups reach the name: later groups (the number
// table's slots 3 to 5 and anything past them) can neither change nor stop
// the first two, so reading ends after the second.
NumberSlots extractNumbers(std::string_view fileName) {
    NumberSlots slots;
    size_t i = 0;
    for (int group = 1; group <= 2; ++group) {
        while (i < fileName.size() && !isDigit(fileName[i])) ++i;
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

NewName BuildNewName(std::string_view fileName, const NameInputs& inputs) {
    const TemplateFields& f = inputs.fields;
    const NumberSlots slots = extractNumbers(fileName);
    NewName out;
    out.firstNumber = f.firstNumberPrefix + numberText(slots.first);
    out.secondNumber = numberText(slots.second);
    if (!out.secondNumber.empty()) out.secondNumber.insert(0, f.secondNumberPrefix);
    const std::string putWord = findPutWord(fileName, inputs);
    out.name.reserve(f.namePrefix.size() + out.firstNumber.size() + f.separator.size() +
                     out.secondNumber.size() + putWord.size() + f.extension.size());
    out.name += f.namePrefix;
    out.name += out.firstNumber;
    out.name += f.separator;
    out.name += out.secondNumber;
    out.name += putWord;
    out.name += f.extension;
    return out;
}

Preview BuildPreview(const std::vector<std::string>& fileNames, const NameInputs& inputs) {
    Preview preview;
    preview.lines.reserve(fileNames.size());
    for (const std::string& name : fileNames) {
        NewName n = BuildNewName(name, inputs);
        preview.lines.push_back(n.name);
        preview.last = std::move(n);
    }
    return preview;
}

} // namespace quill::naming
