#pragma once
// The undo of the last batch of a folder, from its plan and journal
// (naming/batch_plan.h, naming/journal.h). It decides pair by pair by what
// the names hold now, so that a batch killed at any moment, or an undo killed
// part-way, still tells which pairs moved and which are back: a pair whose
// new name holds its file moved, one whose old name does did not (or is back
// already). A file is the batch's when the file system tells of it what it
// told right after the move (the change time and size, the inode number where
// the file system keeps it), which a copy put in its place cannot give.
// What the journal holds and what the undo promises: docs/guarantees.md.
#include <cstddef>
#include <functional>

#include "naming/batch_plan.h"
#include "platform/progress.h"

namespace quill::naming {

// How many files undoing the batch would move: for a batch whose end is
// known and that no undo has touched, the moving pairs it ran; else as far as
// its names show it got and its undo did not.
size_t FilesToTakeBack(const Batch& batch);

// Undoes the batch in the working directory: the pairs it ran, last first,
// each file moved from its new name (or the name between the two steps of a
// change of case, platform::FileMover::stepName) to its old one by the
// rename's own no-replace move. A pair whose file is at its old name already
// is passed over. Stops at the first pair that cannot be undone with
// EInOutError: 183 when its old name is taken, 2 when its file is no longer
// under its new name (gone, or another file there), or the move's own code.
// Before anything moves, fails with an Exception that says so when the file
// system tells nothing by which the batch's files can be known.
// batch.undoneFrom tells how far it got, also after a failure. `progress`
// counts the files moved out of those it will move, and may stop the undo
// between two pairs: false then. Where the undo's own step changed a file it
// then did not move (a share that failed after a step) or moved it to a name
// an earlier pair is to move it from (a chain), the file is seen anew, put
// into batch.moved, and `seenAgain` called with its pair.
bool UndoBatch(Batch& batch, platform::Progress* progress = nullptr,
               const std::function<void(size_t)>& seenAgain = {});

// The message of an undo refused because the folder's file system tells
// nothing by which a file can be known again.
extern const char* const unknowableFilesMessage;

} // namespace quill::naming
