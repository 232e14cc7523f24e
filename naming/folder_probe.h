#pragma once
// One look at the working directory for the check of a batch: the rules of
// its file system (how it measures names, which characters it refuses,
// whether it folds letter case, whether the user may rename there) and the
// means to ask it for names, one by one or by one reading.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // The spelling by which the folder tells names apart: where it folds
    // case, the name under Unicode's simple case folding (ASCII letters only
    // on FAT), else the name itself.
    std::string caseFoldKey(std::string_view name) const;
    // Whether an entry of the name is in the folder: one system call.
    static bool exists(const std::string& name);
    // Reads the folder once, visiting every entry's name as stored and,
    // where the folder folds case, its case-fold key as well, so that names
    // asked for as listed or as keys all find their answer in the one reading. False
    // when the reading failed.
    bool read(const std::function<void(std::string_view)>& visit) const;

private:
    FolderRules rules_;
};

// The name the check takes a line for on the folder. Where the folder folds
// letter case, a line that differs from a listed name in case only names that
// listed file, as the rename finds it, and is checked as that name; any other
// line is checked by its case-fold key, so that lines that differ only in case
// clash as they do in the folder. Elsewhere a line is checked as it is.
class CaseFoldKey {
public:
    CaseFoldKey() : probe_(FolderRules{}) {}
    CaseFoldKey(const FolderProbe& probe, const std::vector<std::string>& listed);

    std::string operator()(std::string line) const;
    // Whether any line may be spelled otherwise.
    bool changes() const { return !listedByKey_.empty(); }

private:
    FolderProbe probe_;
    std::unordered_map<std::string, std::string> listedByKey_;
};

} // namespace quill::naming
