#include "naming/undo_keeper.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "naming/journal.h"
#include "naming/rename.h"
#include "naming/undo.h"
#include "platform/errors.h"
#include "platform/folder_facts.h"
#include "platform/state_files.h"
#include "platform/win_error.h"

namespace quill::naming {
namespace {

// No journal the program writes comes near this; a larger file is not read.
constexpr size_t journalLimit = size_t{1} << 30;
// The records of moved files are appended once this many bytes are due: a
// killed program loses the last few, whose pairs the plan then tells.
constexpr size_t movedRecordsDue = 4096;

// A folder is known by its device and inode, and where the file system gives
// one, the inode's generation, which a folder made anew at the same path
// under a reused inode number does not share. (Where the file system keeps no
// birth time, the time that stands in for it changes with every rename in it.)
bool sameFolder(const FileId& a, const FileId& b) {
    return a.device == b.device && a.inode == b.inode &&
           (a.generation == 0 || b.generation == 0 || a.generation == b.generation) &&
           (a.born == 0 || b.born == 0 || a.born == b.born);
}

// Whether a rename in the working folder gives the file a new modification
// time: fusefat stamps the moved file with the time of the rename.
bool renameSetsTimes() {
    return platform::currentFolderFacts().type == "fuse.fusefat";
}

} // namespace

void UndoKeeper::load() {
    batch_.reset();
    journaled_ = false;
    files_ = 0;
    // Only read: a start makes no state folder.
    platform::StateFolder state(false);
    if (state.error()) return;
    const std::string own = JournalName(folder_);
    // The other journals whose folders are to be looked at, and those folders.
    std::vector<std::string> others, folders;
    for (const std::string& name : state.names()) {
        const bool journal = name.ends_with(".journal");
        if (!journal && !name.ends_with(".journal.tmp")) continue;
        double age = 0;
        if (state.age(name, age) != 0) continue;
        bool gone = age > journalDays * 24 * 60 * 60;
        if (!gone && journal && name != own) {
            std::string start;
            if (state.read(name, 8192, start) != 0) continue;
            if (const auto folder = JournalFolder(start)) {
                others.push_back(name);
                folders.push_back(*folder);
            }
        } else if (!journal) {
            gone = age > leftoverSeconds;
        }
        if (gone) state.remove(name);
    }
    // A folder on a share that does not answer is not waited for: its
    // journal stays for a later start.
    const std::vector<int> errors = platform::entryErrors(folders, folderWaitMs);
    for (size_t i = 0; i < others.size(); ++i)
        if (errors[i] == ENOENT || errors[i] == ENOTDIR) state.remove(others[i]);
    std::string bytes;
    if (state.read(own, journalLimit, bytes) != 0) return;
    std::optional<Batch> b = DecodeJournal(bytes, folder_);
    FileId here;
    // A folder made anew under the same path is another folder. (The start's
    // working directory is the folder.)
    if (!b || platform::folderId(here) != 0 || !sameFolder(here, b->folderId)) return;
    batch_ = std::move(b);
    journaled_ = true;
    countFilesLeft();
}

bool UndoKeeper::writeJournal(const std::string& bytes) {
    platform::StateFolder state;
    const std::string name = JournalName(folder_);
    if (state.writeSynced(name, bytes) == 0) return true;
    // An older batch must not be offered in place of this one.
    state.remove(name);
    return false;
}

void UndoKeeper::append(const std::string& record) {
    if (!journaled_) return;
    platform::StateFolder state;
    // Without the record the journal reads as a killed batch, which the names
    // still tell truly.
    state.append(JournalName(folder_), record);
}

void UndoKeeper::flushMoved() {
    if (movedRecords_.empty()) return;
    append(movedRecords_);
    movedRecords_.clear();
}

BatchOutcome UndoKeeper::renameBatch(const std::vector<std::string>& oldNames,
                                     const std::vector<std::string>& newNames,
                                     platform::Progress* progress) {
    BatchOutcome outcome;
    // The progress box counts the batch's pairs from the first moment, while
    // the files are still looked up.
    if (progress) progress->setTotal(oldNames.size());
    beforeRename(oldNames, newNames);
    size_t done = 0;
    {
        // Each moved file is looked at on a thread of its own while the next
        // pair moves (on a share, a round trip each), unless a later pair of
        // the batch may move a file an earlier one moved: then at once.
        LookBehind behind(*this, !chained_);
        try {
            done = RenameFiles(oldNames, newNames, progress, [&](size_t k) {
                behind.moved(k);
                done = k + 1;
            });
            outcome.renamed = done;
        } catch (...) {
            outcome.failure = std::current_exception();
            outcome.renamed = done;
        }
    }
    afterRename(outcome.renamed);
    return outcome;
}

UndoKeeper::LookBehind::LookBehind(UndoKeeper& keeper, bool apart) : keeper_(keeper) {
    if (!apart) return;
    try {
        thread_ = std::thread([this] {
            size_t next = 0;
            std::unique_lock<std::mutex> lock(mutex_);
            for (bool last = false; !last;) {
                // Looks every millisecond at what moved since: a wake for
                // each pair, or a lock, cost the mover as much as the look
                // on a local disk.
                last =
                    wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return ending_; });
                lock.unlock();
                const size_t upTo = movedUpTo_.load(std::memory_order_acquire);
                for (; next < upTo; ++next)
                    keeper_.pairMoved(next);
                lock.lock();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: each file is looked at right after its move.
    }
}

UndoKeeper::LookBehind::~LookBehind() {
    stop();
}

void UndoKeeper::LookBehind::stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void UndoKeeper::LookBehind::moved(size_t k) {
    if (thread_.joinable()) {
        if (!keeper_.timesMove_.load(std::memory_order_acquire)) {
            movedUpTo_.store(k + 1, std::memory_order_release);
            return;
        }
        // A look saw a rename give new times: each pair's record is due
        // before the next pair moves.
        stop();
    }
    keeper_.pairMoved(k);
    if (keeper_.timesMove_.load(std::memory_order_relaxed)) keeper_.recordAhead(k);
}

void UndoKeeper::beforeRename(const std::vector<std::string>& oldNames,
                              const std::vector<std::string>& newNames) {
    previous_ = std::move(batch_);
    previousJournaled_ = journaled_;
    // The journal is written as it is made, while the files are looked up.
    platform::StateFolder state;
    const std::string name = JournalName(folder_);
    int err = state.beginSynced(name);
    PlannedJournal journal;
    journal.piece = [&](std::string_view bytes) {
        if (!err) err = state.addSynced(bytes);
    };
    batch_ = PlanBatch(folder_, oldNames, newNames, &journal, &chained_);
    if (!err && journal.piecesKept)
        err = state.addSynced(std::string_view(journal.bytes).substr(journal.handed));
    if (!err && journal.piecesKept) err = state.endSynced(name);
    if (err || !journal.piecesKept) {
        state.cancelSynced();
        journaled_ = writeJournal(journal.bytes);
    } else {
        journaled_ = true;
    }
    movedRecords_.clear();
    files_ = 0;
    timesMove_.store(renameSetsTimes(), std::memory_order_relaxed);
    nextMoving_ = 0;
    if (timesMove_.load(std::memory_order_relaxed)) recordAhead(batch_->size());
}

void UndoKeeper::recordAhead(size_t k) {
    if (!batch_ || !journaled_) return;
    const size_t n = batch_->size();
    // Before the first pair, k is the batch's size.
    const size_t from = k >= n ? 0 : k + 1;
    if (k >= n || nextMoving_ <= k) {
        size_t j = from;
        while (j < n && !batch_->movesFile(j))
            ++j;
        nextMoving_ = j;
        // Taken on the mover's thread, before the pair moves: the file its
        // old name holds is the one it is to move. A file that cannot be
        // read is left to the plan (the pair most likely fails).
        std::uint64_t print = 0;
        if (j < n && platform::contentPrint(batch_->oldNames[j], print) == 0) {
            batch_->prints[j] = print;
            movedRecords_ += EncodePrint(*batch_, j, print);
        }
    }
    flushMoved();
}

void UndoKeeper::pairMoved(size_t k) {
    if (!batch_ || k >= batch_->size() || !batch_->movesFile(k)) return;
    FileId id;
    if (platform::entryId(batch_->newNames[k], id) != 0) return;
    // A rename moves the change time of a file: where it stayed, the file
    // system tells none (sshfs, smbnetfs tell the modification time for
    // it), and a copy with the size and time put back would pass for the
    // file. Its content tells it then.
    if (id.changed == batch_->files[k].changed &&
        platform::contentPrint(batch_->newNames[k], id.content) != 0)
        id.content = 0;
    batch_->moved[k] = id;
    // A rename does not touch the modification time where the plan tells a
    // moved file by it.
    if (id.modified != batch_->files[k].modified) timesMove_.store(true, std::memory_order_release);
    if (!journaled_) return;
    movedRecords_ += EncodeMoved(*batch_, k, id);
    if (movedRecords_.size() >= movedRecordsDue) flushMoved();
}

void UndoKeeper::afterRename(size_t renamed) {
    if (!batch_) return;
    flushMoved();
    batch_->pairsRun = std::min(renamed, batch_->size());
    batch_->ended = true;
    bool movedOne = false;
    for (size_t k = 0; k < batch_->pairsRun && !movedOne; ++k)
        movedOne = batch_->movesFile(k);
    if (!movedOne && previous_) {
        // A batch that moved nothing (pressed again before a new listing)
        // leaves the undo of the one before.
        batch_ = std::move(previous_);
        journaled_ = previousJournaled_ && writeJournal(EncodeJournal(*batch_));
    } else {
        append(EncodeEnd(*batch_, batch_->pairsRun));
    }
    previous_.reset();
    countFilesLeft();
}

void UndoKeeper::countFilesLeft() {
    try {
        files_ = batch_ ? FilesToTakeBack(*batch_) : 0;
    } catch (const Exception&) {
        // The names of a killed batch cannot be looked at (no right to): not offered.
        files_ = 0;
    }
}

bool UndoKeeper::canUndo() const {
    return files_ > 0;
}

size_t UndoKeeper::files() const {
    return files_;
}

bool UndoKeeper::movedAny() const {
    return batch_ && batch_->ended && files_ > 0;
}

void UndoKeeper::reread() {
    if (!journaled_ || !batch_) return;
    // The journal is what counts: another window of the folder may have
    // renamed since.
    platform::StateFolder state(false);
    std::string bytes;
    std::optional<Batch> b;
    if (state.read(JournalName(folder_), journalLimit, bytes) == 0)
        b = DecodeJournal(bytes, folder_);
    if (!b || !sameFolder(b->folderId, batch_->folderId)) b.reset();
    batch_ = std::move(b);
    journaled_ = batch_.has_value();
    countFilesLeft();
}

bool UndoKeeper::undo(platform::Progress* progress) {
    if (!batch_ || files_ == 0) return true;
    FileId here;
    if (const int err = platform::folderId(here))
        throw EInOutError(platform::windowsErrorCode(err));
    if (!sameFolder(here, batch_->folderId)) {
        // Another folder now stands at the path: the journal is not its.
        batch_.reset();
        files_ = 0;
        return true;
    }
    if (!batch_->undoStarted) {
        batch_->undoStarted = true;
        append(EncodeUndoStarted(*batch_));
    }
    bool whole = false;
    // A file the undo's own failed step changed is seen anew: the journal
    // keeps that too.
    const auto seenAgain = [this](size_t k) { append(EncodeMoved(*batch_, k, batch_->moved[k])); };
    try {
        whole = UndoBatch(*batch_, progress, seenAgain);
    } catch (...) {
        append(EncodeUndone(*batch_, batch_->undoneFrom));
        countFilesLeft();
        throw;
    }
    append(EncodeUndone(*batch_, batch_->undoneFrom));
    countFilesLeft();
    return whole;
}

} // namespace quill::naming
