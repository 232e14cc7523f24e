#pragma once
// Unicode's simple case folding for the sort. The table lives in the OS
// layer, whose mover folds names as a folding folder does.
#include "platform/case_folding.h"

namespace quill::filelist {

using platform::simpleCaseFold;

} // namespace quill::filelist
