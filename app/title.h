#pragma once
// The program's title and icon: the main window, the task bar and the error
// display show them.
#include <QIcon>
#include <cstddef>
#include <string>
#include <string_view>

namespace quill::app {

// The most characters a title holds.
inline constexpr size_t titleLimit = 255;

// The application title from the program file's path (bytes): the file name
// up to its first full stop, every letter after the first lowered by Unicode
// case mapping, at most titleLimit characters (a byte that is not UTF-8
// counting as one and kept as it is). "/opt/PHOTO.TOOL.EXE" gives "Photo",
// "ФОТО.TOOL" "Фото".
std::string ApplicationTitle(std::string_view programPath);

// The title, fixed once at start from the program file's path; empty before.
void FixTitle(std::string_view programPath);
std::string Title();

// The program's icon, from the resource built into the program.
QIcon Icon();

} // namespace quill::app
