#pragma once
// The rename of a batch with its undo kept, as the window runs it, and the
// undo of a folder's last batch: in the state folder's journal
// (naming/journal.h), or in memory only where that cannot be written. How
// long journals are kept is here too.
#include <condition_variable>
#include <cstddef>
#include <deque>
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
        void moved(size_t k);

    private:
        static constexpr size_t wakeAt = 32;
        UndoKeeper& keeper_;
        std::mutex mutex_;
        std::condition_variable wake_;
        std::deque<size_t> queue_;
        bool ending_ = false;
        std::thread thread_;
    };

    // Writes the whole journal anew; false (and the old one removed) when it
    // cannot be written.
    bool writeJournal(const std::string& bytes);
    void append(const std::string& record);
    // Appends the records of the files seen since the last time.
    void flushMoved();
    void countFilesLeft();

    std::string folder_;
    std::optional<Batch> batch_;
    bool journaled_ = false;
    size_t files_ = 0;
    // Records of moved files not yet appended: written a few at a time.
    std::string movedRecords_;
    // The batch before the one running: kept again when that one moves nothing.
    std::optional<Batch> previous_;
    bool previousJournaled_ = false;
};

} // namespace quill::naming
