#pragma once
// Unicode's simple case folding: the one character that stands for all the
// case forms of a letter, so that names can be compared with case ignored
// whatever the locale knows of letters (C and POSIX know only ASCII ones),
// and as a folder that folds case (exFAT, SMB, NTFS) tells names apart.
namespace quill::platform {

char32_t simpleCaseFold(char32_t c);

} // namespace quill::platform
