#pragma once
// The find list and the put list outlive the program in "memo2.txt" and
// "memo3.txt" of the working directory.
#include <string>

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

// memo2.txt into the find list, then memo3.txt into the put list; the first
// failure ends it.
void LoadTemplates(LineList& findList, LineList& putList);
void SaveTemplates(const LineList& findList, const LineList& putList);

} // namespace quill::templates
