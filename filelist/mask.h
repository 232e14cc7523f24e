#pragma once
// The mask of the file list: patterns separated by ";", matched against file
// names the way the directory search of the original platform does: letter
// case ignored, "*" for any run (also empty), "?" for one character, and a
// trailing ".*" also matching the end of a name without a dot, so "*.*"
// matches every name.
#include <string>
#include <string_view>
#include <vector>

namespace quill::filelist {

class MaskPattern {
public:
    // Prepared once per listing; an empty pattern matches nothing.
    explicit MaskPattern(std::string_view pattern);

    bool matches(std::string_view name) const;

private:
    enum class Kind { nothing, everything, suffix, general };

    bool globMatches(std::string_view pattern, std::string_view name) const;

    Kind kind_;
    std::string folded_; // the pattern with ASCII letters in lower case
    bool dotStarTail_ = false;
};

// Cuts a mask at every ";", each piece exactly as written (blanks kept,
// empty pieces too): "a;;b" gives "a", "", "b".
std::vector<std::string> splitMask(std::string_view mask);

} // namespace quill::filelist
