#pragma once
// What the rename command would refuse, before it runs. The batch is played
// in list order exactly as RenameFiles runs it, except that a refused pair is
// taken as skipped (its file keeps its old name) and the play goes on, so that
// every refusal is found and not only the first. The first refusal found is
// the pair RenameFiles stops at, with the error number it stops with.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
    // Letter case does not tell names apart (ASCII letters).
    bool foldsCase = false;
    // The Windows error number every rename in the folder meets (5: the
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

// The refusal a new name meets by its form alone on a folder of these rules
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
// Reads the working directory once, calling the visitor with every entry's
// name; false when the reading failed.
using FolderReading = std::function<bool(const std::function<void(std::string_view name)>& visit)>;
// From this many names to ask on, a check of the whole batch reads the
// folder once instead: asked one by one, a million names take two seconds.
inline constexpr std::size_t namesForOneReading = 4096;

// The pairs of RenameFiles(oldNames, newNames) that would be refused, in list
// order. `exists` tells what is in the folder before the batch; it is asked at
// most once per name.
std::vector<RefusedPair> predictRefusals(const std::vector<std::string>& oldNames,
                                         const std::vector<std::string>& newNames,
                                         const NameExists& exists, const FolderRules& rules = {});

// The same prediction kept current while the new names change one by one. A
// change of one name rechecks only the pairs it can affect: those that share
// the old or the new text, and the pairs after them whose name a changed pair
// frees or keeps (a chain of renames), as far as the outcome changes.
//
// The listed names are taken as distinct and present (as one listing gives
// them); when they are not, every change replays the whole batch.
class RenameCheck {
public:
    // A new batch of files: `oldNames` as listed, `exists` for any other name
    // (asked at most once per name until the next setFiles or recheckName).
    // With checkListed the listed names are asked too, for a folder that may
    // have changed since it was listed. Every new name reads empty.
    // With `reading`, a check of many names at once reads the folder instead
    // of asking `exists` for each.
    // `rules` are those of the folder's file system.
    void setFiles(std::vector<std::string> oldNames, NameExists exists, bool checkListed = false,
                  FolderReading reading = {}, FolderRules rules = {});
    // All new names at once; names past the end read empty, names past the
    // file count are ignored.
    void setLines(std::vector<std::string> newNames);
    // The new name of pair k changes (ignored outside 0..fileCount-1).
    void setLine(int k, std::string newName);
    // Lines come or go: lines first..first+removed-1 give way to `inserted`,
    // and every later line moves by the difference, to pair with another
    // file. When lines were removed, the last pairs take the lines that move
    // in from past the batch: lineAt(k) is the new name of pair k then. Only
    // the pairs whose outcome can change are checked again: the new lines,
    // the lines that name a listed file, and what their changes reach.
    void spliceLines(int first, int removed, std::vector<std::string> inserted,
                     const std::function<std::string(int)>& lineAt);
    // The folder may have changed for `name`: asks `exists` again.
    void recheckName(const std::string& name);

    int fileCount() const { return static_cast<int>(old_.size()); }
    // The listed names of the last setFiles.
    const std::vector<std::string>& oldNames() const { return old_; }
    const std::string& oldName(int k) const { return old_[size_t(k)]; }
    const std::string& newName(int k) const { return lines_[size_t(k)]; }
    // 0 when pair k would go through, else the error number of its refusal.
    int code(int k) const { return code_[size_t(k)]; }
    Refusal reason(int k) const;
    // Every refusal, in list order.
    std::vector<RefusedPair> refusals() const;

private:
    // The pairs of one new name, ascending. Most names have one: it is kept
    // in place, without an allocation of its own.
    class PairList {
    public:
        int* begin() { return spilled_ ? many_.data() : &one_; }
        int* end() { return spilled_ ? many_.data() + many_.size() : &one_ + size_t(single_); }
        const int* begin() const { return spilled_ ? many_.data() : &one_; }
        const int* end() const {
            return spilled_ ? many_.data() + many_.size() : &one_ + size_t(single_);
        }
        bool empty() const { return spilled_ ? many_.empty() : !single_; }
        int front() const { return spilled_ ? many_.front() : one_; }
        void clear() {
            many_.clear();
            spilled_ = single_ = false;
        }
        void push_back(int k) { insert(end(), k); }
        int* insert(int* at, int k);
        int* erase(int* at);

    private:
        std::vector<int> many_; // once a second pair came
        int one_ = 0;
        bool single_ = false;
        bool spilled_ = false;
    };

    struct Name {
        int owner = -1;           // the pair whose old name it is
        signed char present = -1; // in the folder before the batch; -1 not asked
        unsigned seen = 0;        // the last pass over the names that met it
        PairList lines;           // the pairs with this new name
    };

    Name* tracked(const std::string& name);
    bool present(Name& name, const std::string& text) const;
    Refusal meets(int k) const;
    int eval(int k);
    void assignLine(size_t k, std::string text);
    void answerByReading();
    void wake(int k);
    void settle(int sweepFrom = -1);
    void replay();
    int nextLineAfter(const Name& name, int k) const;

    std::vector<std::string> old_, lines_;
    std::vector<int> code_;
    std::vector<char> moves_;      // pair k takes its file away from its old name
    std::vector<Refusal> reasons_; // kept only when replaying
    std::vector<Name*> lineName_;  // the entry of new name k; null for a refused text
    std::vector<Name*> oldName_;   // the entry of old name k
    std::vector<char> owned_;      // new name k is a listed name
    unsigned pass_ = 0;
    std::unordered_map<std::string, Name> names_;
    NameExists exists_;
    FolderReading reading_;
    FolderRules rules_;
    // The names not asked yet when they came, with their texts: those a
    // reading may answer.
    std::vector<std::pair<Name*, const std::string*>> unasked_;
    bool replays_ = false;     // the listed names are not distinct and present
    std::vector<int> pending_; // a min-heap of pairs to evaluate again
};

} // namespace quill::naming
