#pragma once
// The plan of a batch, kept before its first file moves so that the batch can
// be undone: the folder, each old → new name pair in order, the file each
// pair is to move as the file system tells of it then, and, as the batch
// goes, the same file as seen right after its move.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/state_files.h"

namespace quill::naming {

using platform::FileId;

struct Batch {
    std::string folder; // the working folder's path, as bytes
    FileId folderId;
    std::int64_t time = 0; // when it was planned, seconds since 1970
    // Whether the folder's file system keeps inode numbers (platform::inodesKept).
    bool inodesKept = false;
    std::vector<std::string> oldNames, newNames;
    // The file each pair moves, as it will stand under its old name when the
    // pair comes (an earlier pair of the batch may have put it there); none
    // when no file will be there, so the pair can only fail.
    std::vector<FileId> files;
    // The content print of that file (platform::contentPrint) taken right
    // before the pair moved it, where a rename gives a file new times; 0
    // where none was taken.
    std::vector<std::uint64_t> prints;
    // The file under the new name right after the pair moved it; none until
    // then, or where the journal lost it with a killed program.
    std::vector<FileId> moved;
    // The pairs before this one may have moved: all of them until the end is
    // recorded, then the pairs that did.
    size_t pairsRun = 0;
    bool ended = false;
    // An undo of the batch began (it may have been killed since).
    bool undoStarted = false;
    // The pairs from this one on are undone (or were never moved).
    size_t undoneFrom = 0;
    // The checksum of the journal's plan, which its later records carry.
    std::uint64_t planChecksum = 0;

    size_t size() const { return oldNames.size(); }
    // The pairs before this one are left to undo.
    size_t undoEnd() const;
    // Whether pair k is one that moves a file: not a line left as it was,
    // not a name the rename refuses before the system sees it, not a file
    // that is not there. The one statement of it: the rename, its journal
    // and the undo all ask here.
    bool movesFile(size_t k) const;
};

// The journal PlanBatch makes with the plan (naming/journal.h).
struct PlannedJournal {
    // The whole journal.
    std::string bytes;
    // When set, handed each piece of the journal as soon as it is made, in
    // order, while the files are still looked up: a write of them then
    // costs the batch no time of its own.
    std::function<void(std::string_view)> piece;
    // Whether the pieces handed are still the journal's first bytes (not
    // where the plan changed a file after it was handed): else the whole is
    // to be written anew.
    bool piecesKept = true;
    size_t handed = 0;
};

// The plan of RenameFiles(oldNames, newNames) in the working directory, whose
// path is `folder`: the files are looked up now. With `journal`, also its
// journal, made while the files are looked up. With `chains`, also HasChains
// of the plan, which the plan finds anyway.
Batch PlanBatch(const std::string& folder, const std::vector<std::string>& oldNames,
                const std::vector<std::string>& newNames, PlannedJournal* journal = nullptr,
                bool* chains = nullptr);

// Whether a later pair of the batch can move a file an earlier one moved:
// its old name is an earlier pair's new name, or one file is listed twice.
bool HasChains(const Batch& batch);

} // namespace quill::naming
