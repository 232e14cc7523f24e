#pragma once
// The program reports refused file operations with Windows-style error
// numbers (its messages are chosen by them); this maps errno to them. The
// one table of codes, their errno values and their messages is in errors.cpp.
namespace quill::platform {

// sourceMissing: for ENOENT, whether the file operated on is itself gone
// (code 2) rather than a directory on the way (code 3).
int windowsErrorCode(int err, bool sourceMissing = true);

} // namespace quill::platform
