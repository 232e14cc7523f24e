#pragma once
// The rules by which the rename command refuses a pair, and the replay of a
// batch by them: RenameFiles played in list order, except that a refused pair
// is taken as skipped (its file keeps its old name) and the play goes on, so
// that every refusal is found and not only the first. The first refusal found
// is the pair RenameFiles stops at, with the error number it stops with.
//
// This is the plain statement of what the marks predict; RenameCheck keeps the
// same prediction current edit by edit, and the tests hold it to this replay.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "naming/rename.h"

namespace quill::naming {

// The longest name one directory entry may have where the folder says
// nothing else, in bytes; a longer one is refused by the system (3,
// "Invalid filename").
inline constexpr std::size_t nameMax = 255;
// The longest name the system takes at all, its closing zero byte included.
inline constexpr std::size_t pathMax = 4096;

// How a folder's file system measures a name.
enum class NameLength : unsigned char {
    bytes,      // ext4, xfs, btrfs, tmpfs and the other POSIX file systems
    utf16Units, // FAT, exFAT, NTFS: the name's UTF-16 code units
};

// What the folder's file system refuses besides what every folder does.
struct FolderRules {
    NameLength length = NameLength::bytes;
    std::size_t nameMax = naming::nameMax;
    // FAT, exFAT (and NTFS mounted with windows_names): a control character
    // (1 to 31) or one of " * : < > ? \ |.
    bool windowsCharacters = false;
    // A name that is not UTF-8 is refused too (all of those but FAT read in
    // an 8-bit character set).
    bool utf8Only = false;
    // Letter case does not tell names apart.
    bool foldsCase = false;
    // Where it folds case, only ASCII letters fold: Linux's FAT drivers
    // compare names byte by byte in their character set, so `Жук` and `ЖУК`
    // are two names there, while exFAT, NTFS and SMB fold every letter.
    bool foldsAsciiOnly = false;
    // The Windows error number every rename in the folder fails with (5: the
    // user may not write there); 0 when it takes renames.
    int writeRefusal = 0;
    // A read-only mount refuses a rename before it looks at the names; a
    // folder the user may not write, only once both names have been found
    // free to go.
    bool refusedFirst = false;
    bool operator==(const FolderRules&) const = default;
};

// Why a pair is refused.
enum class Refusal : unsigned char {
    none,
    invalidName,      // 3: empty, ".", "..", a "/" or a zero byte (checkNewName)
    nameTooLong,      // 3: longer than the folder's longest name
    invalidCharacter, // 3: a character the folder's file system refuses
    accessDenied,     // the folder's write refusal (5): it takes no rename
    fileGone,         // 2: no entry of the old name is there any more
    nameInFolder,     // 183: an entry of the folder outside the batch has the name
    nameHeld,         // 183: a file of the batch has it still (not renamed yet, or refused)
    nameRenamedTo,    // 183: an earlier pair gave the name to its file
};

// The refusal a new name gets by its form alone on a folder of these rules
// (none, invalidName, nameTooLong or invalidCharacter).
Refusal formRefusal(std::string_view name, const FolderRules& rules);
// The length of a name as the rules measure it.
std::size_t nameLength(std::string_view name, NameLength how);

struct RefusedPair {
    int index = 0;
    int code = 0;
    Refusal reason = Refusal::none;
    bool operator==(const RefusedPair&) const = default;
};

// Whether an entry of this name is in the working directory now.
using NameExists = std::function<bool(const std::string& name)>;

// The error number RenameFiles stops with for a refusal (0 for none).
int refusalCode(Refusal why, const FolderRules& rules);

// Who has the new name of a pair when its turn comes.
enum class Holder { nobody, folder, listedFile, earlierPair };

// The refusal pair (from, to) gets, as renamePair gets it: the name check first,
// then what the system looks at in its own order (the whole string's length,
// the old name, the new name's length, the new name). `sourceThere` (the old
// name is still a file) and `holder` (of the new name) are asked only when the
// answer depends on them, so that the folder is asked no more than needed.
template <typename SourceThere, typename HolderOfName>
Refusal refusalOf(const std::string& from, const std::string& to, const FolderRules& rules,
                  SourceThere&& sourceThere, HolderOfName&& holder) {
    if (checkNewName(to)) return Refusal::invalidName;
    if (to.size() >= pathMax) return Refusal::nameTooLong;
    if (to == from) {
        // Renames nothing; a file that is gone still says so.
        if (nameLength(to, rules.length) > rules.nameMax) return Refusal::nameTooLong;
        return sourceThere() ? Refusal::none : Refusal::fileGone;
    }
    if (rules.writeRefusal && rules.refusedFirst) return Refusal::accessDenied;
    if (!sourceThere()) return Refusal::fileGone;
    if (const Refusal form = formRefusal(to, rules); form != Refusal::none) return form;
    switch (holder()) {
    case Holder::nobody:
        return rules.writeRefusal ? Refusal::accessDenied : Refusal::none;
    case Holder::folder:
        return Refusal::nameInFolder;
    case Holder::listedFile:
        return Refusal::nameHeld;
    case Holder::earlierPair:
        return Refusal::nameRenamedTo;
    }
    return Refusal::none;
}

// The new name of pair k.
using NewNameAt = std::function<const std::string&(std::size_t k)>;

// The refusal of every pair of RenameFiles(oldNames, newNames), played pair
// by pair. `exists` tells what is in the folder before the batch; it is asked
// at most once per name.
std::vector<Refusal> replayBatch(const std::vector<std::string>& oldNames, const NewNameAt& newName,
                                 const NameExists& exists, const FolderRules& rules = {});

// The pairs of RenameFiles(oldNames, newNames) that would be refused, in list
// order. `exists` tells what is in the folder before the batch; it is asked at
// most once per name.
std::vector<RefusedPair> predictRefusals(const std::vector<std::string>& oldNames,
                                         const std::vector<std::string>& newNames,
                                         const NameExists& exists, const FolderRules& rules = {});

} // namespace quill::naming
