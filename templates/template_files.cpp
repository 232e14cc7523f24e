#include "templates/template_files.h"

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "platform/errors.h"
#include "platform/text_files.h"

namespace quill::templates {
namespace {

// The failure of the first file, kept so that it can be thrown later with the
// second file's failure nested in it (std::throw_with_nested takes the
// exception being handled, so the first must be thrown from inside that
// handler, by its own type).
struct FirstFailure {
    std::exception_ptr failure;
    std::function<void()> throwWithHandled;

    void keep() {
        failure = std::current_exception();
        try {
            throw;
        } catch (const EFOpenError& e) {
            throwWithHandled = [e] { std::throw_with_nested(e); };
        } catch (const EInvalidOperation& e) {
            throwWithHandled = [e] { std::throw_with_nested(e); };
        } catch (...) {
        }
    }
};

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

void LoadTemplates(LineList& findList, LineList& putList, UnloadedTemplates* unloaded) {
    UnloadedTemplates found;
    FirstFailure first;
    try {
        LoadLines(findList, findFileName);
    } catch (const std::exception&) {
        first.keep();
        found.find = platform::entryExists(findFileName);
    }
    // The put list is read also when the find list fails, so that its box
    // shows the file a later save replaces.
    try {
        LoadLines(putList, putFileName);
    } catch (const std::exception&) {
        found.put = platform::entryExists(putFileName);
        if (unloaded) *unloaded = found;
        if (!first.failure) throw;
        // Both failed: the first is told, and after it the second, unless
        // that file is simply not there (as at the very first start).
        if (found.put && first.throwWithHandled) first.throwWithHandled();
        std::rethrow_exception(first.failure);
    }
    if (unloaded) *unloaded = found;
    if (first.failure) std::rethrow_exception(first.failure);
}

void SaveTemplates(const LineList& findList, const LineList& putList,
                   const UnloadedTemplates& unloaded) {
    SaveTemplateTexts(findList.wholeText(), putList.wholeText(), unloaded);
}

void SaveTemplateTexts(const std::string& find, const std::string& put,
                       const UnloadedTemplates& unloaded, platform::Progress* progress) {
    if (progress) progress->setStoppable(false);
    std::vector<platform::NewFile> files;
    if (!unloaded.find) files.push_back({findFileName, find});
    if (!unloaded.put) files.push_back({putFileName, put});
    // Neither file is written when the next start would refuse either.
    for (const platform::NewFile& file : files)
        LineList::checkLoadable(file.bytes);
    if (progress) progress->setTotal(files.size());
    platform::replaceFiles(files);
    if (progress) progress->setDone(files.size());
}

} // namespace quill::templates
