#include "naming/rename.h"

#include "platform/errors.h"

// Placeholder until the rename lands: refuses every pair.
namespace quill::naming {

void RenameFiles(const std::vector<std::string>& oldNames, const std::vector<std::string>&) {
    if (!oldNames.empty()) throw EInOutError(winerr::accessDenied);
}

} // namespace quill::naming
