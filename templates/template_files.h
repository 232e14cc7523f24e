#pragma once
// The find list and the put list outlive the program in "memo2.txt" and
// "memo3.txt" of the working directory.
#include <string>

#include "platform/progress.h"
#include "templates/line_list.h"

namespace quill::templates {

inline constexpr const char* findFileName = "memo2.txt";
inline constexpr const char* putFileName = "memo3.txt";

// Replaces the list's content with the file's (line breaks normalised).
// Throws EFOpenError, or EInvalidOperation when the file exceeds the capacity.
void LoadLines(LineList& list, const std::string& fileName);

// Writes the list's whole text to the file. The old file is replaced only by
// a complete new one. Throws EFCreateError or EWriteError.
void SaveLines(const LineList& list, const std::string& fileName);

// The template files that are there but whose text no box shows: the load
// refused them (too large, no plain file) or could not read them. A save
// leaves such a file as it is until its box is edited, so the defaults in the
// box never replace a text nobody has seen.
struct UnloadedTemplates {
    bool find = false;
    bool put = false;
};

// memo2.txt into the find list, then memo3.txt into the put list, also when
// the first fails; the first failure is thrown once both were tried. When
// both fail and memo3.txt is there, memo3.txt's failure is nested in it
// (std::nested_exception). `unloaded`, when given, is set first.
void LoadTemplates(LineList& findList, LineList& putList, UnloadedTemplates* unloaded = nullptr);

// Both lists into their files, replaced together: both new files are complete
// on disk before either old one goes. A file marked in `unloaded` is left out.
void SaveTemplates(const LineList& findList, const LineList& putList,
                   const UnloadedTemplates& unloaded = {});

// The same from the lists' whole texts, taken from the boxes beforehand, so
// that it can run on a worker thread. It cannot stop once it writes: it tells
// `progress` so at once, and counts the files written out of those to write.
void SaveTemplateTexts(const std::string& findText, const std::string& putText,
                       const UnloadedTemplates& unloaded = {},
                       platform::Progress* progress = nullptr);

} // namespace quill::templates
