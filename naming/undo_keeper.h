#pragma once
// The rename of a batch with its undo kept, as the window runs it, and the
// undo of a folder's last batch: in the state folder's journal
// (naming/journal.h), or in memory only where that cannot be written. How
// long journals are kept is here too.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "naming/batch_plan.h"
#include "platform/progress.h"

namespace quill::naming {

// How a rename batch ended.
struct BatchOutcome {
    // The pairs renamed: all of them, or fewer when it was stopped or refused.
    size_t renamed = 0;
    // The refusal that ended it (an EInOutError), null when none.
    std::exception_ptr failure;
};

class UndoKeeper {
public:
    // Journals older than this are removed at start.
    static constexpr double journalDays = 30;
    // A journal's temporary older than this was left by a write cut short.
    static constexpr double leftoverSeconds = 3600;
    // How long a start waits for the folders of other journals to answer.
    static constexpr int folderWaitMs = 1000;

    explicit UndoKeeper(std::string folder) : folder_(std::move(folder)) {}

    // At start: removes the journals of folders that are gone, or older than
    // journalDays, and reads this folder's.
    void load();

    // The rename command's work: RenameFiles (naming/rename.h) with the undo
    // kept before the first file moves, each moved file seen right after its
    // move, and how far the batch got recorded however it ends.
    BatchOutcome renameBatch(const std::vector<std::string>& oldNames,
                             const std::vector<std::string>& newNames,
                             platform::Progress* progress = nullptr);

    // The steps of renameBatch, for a test that stops between them as a
    // killed program does. Before the first move: plans the batch and keeps
    // it; never fails (a journal that cannot be written leaves the undo in
    // memory only).
    void beforeRename(const std::vector<std::string>& oldNames,
                      const std::vector<std::string>& newNames);
    // Pair k has just moved its file.
    void pairMoved(size_t k);
    // After the last: how many pairs the batch got through.
    void afterRename(size_t renamed);

    // Whether there is a batch to undo, and how many files it would move.
    bool canUndo() const;
    size_t files() const;
    // Whether the undo is in the journal (else it ends with the window).
    bool journaled() const { return journaled_; }
    // Whether the last batch kept moved a file: what the window tells of.
    bool movedAny() const;

    // Reads the journal again, before the user is asked: another window of
    // the folder may have renamed since.
    void reread();
    // Undoes the batch (UndoBatch), recording that it began and how far it
    // got; false when stopped.
    bool undo(platform::Progress* progress = nullptr);

private:
    // Hands each moved pair to pairMoved on a thread of its own, in order;
    // at once where `apart` is false. Done with all of them when it goes.
    class LookBehind {
    public:
        LookBehind(UndoKeeper& keeper, bool apart);
        ~LookBehind();
        LookBehind(const LookBehind&) = delete;
        LookBehind& operator=(const LookBehind&) = delete;
        // Pair k moved; the pairs before it did (RenameFiles runs them in order).
        void moved(size_t k);

    private:
        // The look thread catches up and ends: the looks are the mover's own from here on.
        void stop();

        UndoKeeper& keeper_;
        // The pairs before this one have moved: the one thing the mover
        // writes for each, no lock, no wake.
        std::atomic<size_t> movedUpTo_{0};
        std::mutex mutex_;
        std::condition_variable wake_;
        bool ending_ = false;
        std::thread thread_;
    };

    // Writes the whole journal anew; false (and the old one removed) when it
    // cannot be written.
    bool writeJournal(const std::string& bytes);
    void append(const std::string& record);
    // Appends the records of the files seen since the last time.
    void flushMoved();
    // Where a rename gives new times: pair k is done (or, k the batch's size,
    // none is yet); the print of the next pair's file is recorded before that
    // pair moves, with every record due.
    void recordAhead(size_t k);
    void countFilesLeft();

    std::string folder_;
    std::optional<Batch> batch_;
    bool journaled_ = false;
    // Whether the batch being renamed has chains (HasChains), as its plan found.
    bool chained_ = true;
    size_t files_ = 0;
    // Records of moved files not yet appended: written a few at a time.
    std::string movedRecords_;
    // Whether a rename in the folder gives the file a new modification time
    // (fusefat), so that the plan no longer tells a moved file: known by
    // the folder's file system, or seen by a look. Then each record goes to
    // the journal before the next pair moves, with that pair's print.
    std::atomic<bool> timesMove_{false};
    // The next pair that moves a file after the last one done; its print
    // is recorded when it was found.
    size_t nextMoving_ = 0;
    // The batch before the one running: kept again when that one moves nothing.
    std::optional<Batch> previous_;
    bool previousJournaled_ = false;
};

} // namespace quill::naming
