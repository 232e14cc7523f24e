#include "templates/template_files.h"

// Placeholder until the template files land: nothing is read or written.
namespace quill::templates {

void LoadLines(LineList&, const std::string&) {}
void SaveLines(const LineList&, const std::string&) {}

void LoadTemplates(LineList& findList, LineList& putList) {
    LoadLines(findList, findFileName);
    LoadLines(putList, putFileName);
}

void SaveTemplates(const LineList& findList, const LineList& putList) {
    SaveLines(findList, findFileName);
    SaveLines(putList, putFileName);
}

} // namespace quill::templates
