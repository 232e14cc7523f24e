#pragma once
// Renames a batch in list order: oldNames[k] becomes newNames[k] (empty past
// the end of newNames). Stops at the first refusal with EInOutError.
#include <string>
#include <vector>

namespace quill::naming {

void RenameFiles(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames);

} // namespace quill::naming
