#include "templates/template_files.h"

#include <exception>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/text_files.h"

namespace quill::templates {
namespace {

// Loads one file; whether it is there, unshown, after a failure.
bool loadOrTell(LineList& list, const std::string& fileName, std::exception_ptr& failure) {
    try {
        LoadLines(list, fileName);
        return false;
    } catch (const std::exception&) {
        if (!failure) failure = std::current_exception();
        return platform::entryExists(fileName);
    }
}

} // namespace

void LoadLines(LineList& list, const std::string& fileName) {
    const std::optional<std::string> bytes =
        platform::readRegularFile(fileName, LineList::capacity);
    if (!bytes) throw EInvalidOperation("Text exceeds memo capacity");
    // The list is only replaced once the file is read whole and accepted.
    list.setWholeText(*bytes);
}

void SaveLines(const LineList& list, const std::string& fileName) {
    const std::string text = list.wholeText();
    platform::replaceFiles({{fileName, text}});
}

void LoadTemplates(LineList& findList, LineList& putList, UnseenFiles* unseen) {
    // The put list is read also when the find list fails, so that its box
    // shows the file a later save replaces.
    std::exception_ptr failure;
    UnseenFiles found;
    found.find = loadOrTell(findList, findFileName, failure);
    found.put = loadOrTell(putList, putFileName, failure);
    if (unseen) *unseen = found;
    if (failure) std::rethrow_exception(failure);
}

void SaveTemplates(const LineList& findList, const LineList& putList,
                   const UnseenFiles& unseen) {
    const std::string find = findList.wholeText();
    const std::string put = putList.wholeText();
    std::vector<platform::NewFile> files;
    if (!unseen.find) files.push_back({findFileName, find});
    if (!unseen.put) files.push_back({putFileName, put});
    // Neither file is written when the next start would refuse either.
    for (const platform::NewFile& file : files)
        LineList::checkLoadable(file.bytes);
    platform::replaceFiles(files);
}

} // namespace quill::templates
