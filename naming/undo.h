#pragma once
// The undo of a folder's last batch: its plan, kept in the journal before the
// first file moves, and taking it back pair by pair by what the names hold
// now. What the journal holds and what the undo promises: docs/guarantees.md.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/progress.h"
#include "platform/state_files.h"

namespace quill::naming {

using platform::FileId;

struct Batch {
    std::string folder; // the working folder's path, as bytes
    FileId folderId;
    std::int64_t time = 0; // when it was planned, seconds since 1970
    std::vector<std::string> oldNames, newNames;
    // The file each pair moves, as it will stand under its old name when the
    // pair comes (an earlier pair of the batch may have put it there); none
    // when no file will be there, so the pair can only fail.
    std::vector<FileId> files;
    // The pairs before this one may have moved: all of them until the end is
    // recorded, then the pairs that did.
    size_t reached = 0;
    bool ended = false;
    // The pairs from this one on are taken back (or were never moved).
    size_t backFrom = 0;
    // The checksum of the journal's plan, which its later records carry.
    std::uint64_t seal = 0;

    size_t size() const { return oldNames.size(); }
    // The pairs before this one are left to take back.
    size_t bound() const { return std::min(backFrom, ended ? reached : size()); }
    // Whether pair k is one that moves a file (not a line left as it was, not
    // a name the rename refuses before the system sees it, not a file that
    // is not there).
    bool moves(size_t k) const;
};

// The plan of RenameFiles(oldNames, newNames) in the working directory, whose
// path is `folder`: the files are looked up now. With `journal`, also its
// journal (EncodeJournal), made while the files are looked up.
Batch PlanBatch(const std::string& folder, const std::vector<std::string>& oldNames,
                const std::vector<std::string>& newNames, std::string* journal = nullptr);

// How many files taking the batch back would move: for a batch whose end is
// known, the moving pairs it reached; for a killed one, as far as its names
// show it got.
size_t FilesToTakeBack(const Batch& batch);

// Takes the batch back in the working directory: the pairs it reached, last
// first, each file moved from its new name to its old one by the rename's
// own no-replace move. Stops at the first pair that cannot be taken back with
// EInOutError: 183 when its old name is taken, 2 when its file is no longer
// under its new name (gone, or another file there), or the move's own code.
// batch.backFrom tells how far it got, also after a failure. A pair whose
// file is at its old name already is passed over. `progress` counts the
// pairs and may stop the undo between two of them: false then.
bool UndoBatch(Batch& batch, platform::Progress* progress = nullptr);

// The journal file: the plan, then records of how far the batch and its undo
// got. Versioned and checksummed; anything else reads as nothing. Sets the
// batch's seal.
std::string EncodeJournal(Batch& batch);
// A record to append to the batch's journal: the batch ended having reached
// `reached` pairs, or its undo got back to `backFrom`.
std::string EncodeEnd(const Batch& batch, size_t reached);
std::string EncodeBack(const Batch& batch, size_t backFrom);
// The batch a journal holds; none when it is not one, is damaged, or is of
// another folder than `folder` (empty: any).
std::optional<Batch> DecodeJournal(std::string_view bytes, std::string_view folder = {});
// The folder a journal is of, read from its first bytes without checking
// the rest; none when they are not a journal's.
std::optional<std::string> JournalFolder(std::string_view start);

// The journal's file name for a folder: a hash of the path's bytes.
std::string JournalName(std::string_view folder);

// The way back from a folder's last batch, as the window keeps it: in the
// state folder's journal, or in memory only where that cannot be written.
class UndoKeeper {
public:
    explicit UndoKeeper(std::string folder) : folder_(std::move(folder)) {}

    // At start: removes the journals of folders that are gone, or older than
    // 30 days, and reads this folder's.
    void load();

    // Before RenameFiles runs: plans the batch and keeps it. Never fails: a
    // journal that cannot be written leaves the way back in memory only.
    void beforeRename(const std::vector<std::string>& oldNames,
                      const std::vector<std::string>& newNames);
    // After it: how many pairs it got through.
    void afterRename(size_t renamed);

    // Whether there is a batch to take back, and how many files it moved.
    bool offered() const;
    size_t files() const;
    // Whether the way back is in the journal (else it ends with the window).
    bool journaled() const { return journaled_; }
    // Whether the last batch kept moved a file: what the window tells of.
    bool movedAny() const;

    // Reads the journal again, before the user is asked: another window of
    // the folder may have renamed since.
    void reread();
    // Takes the batch back (UndoBatch), recording how far it got; false when
    // stopped.
    bool undo(platform::Progress* progress = nullptr);

private:
    // Writes the whole journal anew; false (and the old one removed) when it
    // cannot be written.
    bool writeJournal(const std::string& bytes);
    void append(const std::string& record);
    void recount();

    std::string folder_;
    std::optional<Batch> batch_;
    bool journaled_ = false;
    size_t files_ = 0;
    // The batch before the one running: kept again when that one moves nothing.
    std::optional<Batch> previous_;
    bool previousJournaled_ = false;
};

} // namespace quill::naming
