#pragma once
// One look at the working directory for the check of a batch: the rules of
// its file system (how it measures names, which characters it refuses,
// whether it folds letter case, whether the user may rename there) and the
// means to ask it for names, one by one or by one reading.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "naming/rename_check.h"
#include "platform/folder_facts.h"

namespace quill::naming {

// The rules of a file system, from what the system tells of it.
FolderRules rulesFor(const platform::FolderFacts& facts);

class FolderProbe {
public:
    // Looks at the working directory: its file system and what the user may
    // do there; whether it folds case is told by the listed names.
    explicit FolderProbe(const std::vector<std::string>& listed);
    // Rules given, for tests and benchmarks; nothing is looked at.
    explicit FolderProbe(FolderRules rules) : rules_(rules) {}

    const FolderRules& rules() const { return rules_; }
    // The spelling by which the folder tells names apart: its letters (ASCII,
    // Latin-1, Greek, Cyrillic) in lower case where it folds case, else the
    // name itself.
    std::string key(std::string_view name) const;
    // Whether an entry of the name is in the folder: one system call.
    static bool exists(const std::string& name);
    // Reads the folder once, visiting every entry's name as stored and,
    // where the folder folds case, its key as well, so that names asked for
    // as listed or as keys all find their answer in the one reading. False
    // when the reading failed.
    bool read(const std::function<void(std::string_view)>& visit) const;

private:
    FolderRules rules_;
};

} // namespace quill::naming
