#pragma once
// Proposes new names: prefix, the first two numbers of the old name, separator,
// a put-word chosen by the find/put table, extension. Pure: no window, no disk.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::naming {

struct TemplateFields {
    std::string firstNumberPrefix = "0"; // Edit3
    std::string secondNumberPrefix;      // Edit4
    std::string namePrefix = "k";        // Edit5
    std::string separator = "_";         // Edit6
    std::string extension = ".jpg";      // Edit7
};

struct NameInputs {
    std::vector<std::string> findList;
    std::vector<std::string> putList;
    bool findAndPut = true;
    TemplateFields fields;
};

struct NewName {
    std::string name;
    std::string firstNumber;  // what Edit1 shows
    std::string secondNumber; // what Edit2 shows
};

struct Preview {
    std::vector<std::string> lines;
    std::optional<NewName> last; // the last file's result; none for an empty list
};

NewName BuildNewName(std::string_view fileName, const NameInputs& inputs);
Preview BuildPreview(const std::vector<std::string>& fileNames, const NameInputs& inputs);

// Pieces of the builder, exposed for the tests and the benchmark.
std::string findPutWord(std::string_view fileName, const NameInputs& inputs);
struct NumberSlots {
    int first = 0;
    int second = 0;
};
NumberSlots extractNumbers(std::string_view fileName);

} // namespace quill::naming
