#include "naming/undo.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"
#include "platform/move_file.h"
#include "platform/on_failure.h"
#include "platform/state_files.h"
#include "platform/win_error.h"

namespace quill::naming {

const char* const unknowableFilesMessage =
    "Отмена невозможна: файловая система этой папки не сообщает о файлах ничего, "
    "по чему их можно узнать. Ни один файл не перемещён.";

namespace {

// The content print of a file of the folder; 0 where there is none to read.
// A share that fails the reading stops the undo with its error: the file may
// well be the batch's.
std::uint64_t printOf(const std::string& name) {
    std::uint64_t print = 0;
    const int err = platform::contentPrint(name, print);
    if (err == 0) return print;
    if (err == ENOENT || err == ENOTDIR || err == EINVAL || err == ELOOP) return 0;
    throw EInOutError(platform::windowsErrorCode(err));
}

// Whether `now`, under `name`, is the file the plan meant for pair k, across
// the renames since: the inode number where kept, and the birth time where
// there is one, else the size and the modification time (the change time
// moves with a rename). Where a rename gives the file a new modification
// time (fusefat), the content print taken right before the pair's move
// tells it, once moved and before its move is recorded.
bool isPlanned(const Batch& b, size_t k, const FileId& now, const std::string& name) {
    const FileId& f = b.files[k];
    if (f.none() || now.device != f.device) return false;
    if (b.inodesKept && now.inode != f.inode) return false;
    if (b.inodesKept && f.born && now.born) return now.born == f.born;
    if (f.born && now.born != f.born) return false;
    if (now.size != f.size) return false;
    return now.modified == f.modified || (b.prints[k] && printOf(name) == b.prints[k]);
}

// Whether `now` is the file pair k moved, as seen right after the move: the
// change time and size, which a copy cannot put back (with the inode where
// kept), or where the file system tells no change time, its content; where
// a birth time and the inode are kept, they are the file.
// Without what was seen after the move (the program killed before it
// reached the journal), the plan tells.
bool isMoved(const Batch& b, size_t k, const FileId& now) {
    const FileId& m = b.moved[k];
    if (m.none()) return isPlanned(b, k, now, b.newNames[k]);
    if (now.device != m.device) return false;
    if (b.inodesKept && now.inode != m.inode) return false;
    if (b.inodesKept && m.born && now.born) return now.born == m.born;
    if (m.content) return now.size == m.size && printOf(b.newNames[k]) == m.content;
    return (!m.born || now.born == m.born) && now.changed == m.changed && now.size == m.size;
}

// Whether what is known of pair k's file tells it from any other: a time
// the file system keeps for it (a share may report none).
bool knowable(const Batch& b, size_t k) {
    const FileId& id = b.moved[k].none() ? b.files[k] : b.moved[k];
    return id.content != 0 || id.born != 0 || id.changed != 0 || b.prints[k] != 0;
}

void lookUp(const std::string& name, FileId& id, bool& found) {
    found = false;
    if (const int err = platform::entryId(name, id); err == 0)
        found = true;
    else if (err != ENOENT && err != ENOTDIR)
        throw EInOutError(platform::windowsErrorCode(err));
}

// Where pair k's file stands now.
struct PairState {
    bool atNew = false, atOld = false;
    // The name between the two steps of a change of case, where the file is
    // left there.
    std::string between;
};

PairState stateOf(const Batch& b, size_t k) {
    PairState state;
    FileId id;
    bool found = false;
    lookUp(b.newNames[k], id, found);
    state.atNew = found && isMoved(b, k, id);
    lookUp(b.oldNames[k], id, found);
    state.atOld = found && isPlanned(b, k, id, b.oldNames[k]);
    if (state.atNew || state.atOld) return state;
    // Killed between the two steps of a change of case, in the batch or in
    // its undo.
    for (const bool back : {false, true})
        for (int attempt = 0; attempt < platform::FileMover::stepAttempts; ++attempt) {
            const std::string name =
                back ? platform::FileMover::stepName(b.newNames[k], b.oldNames[k], attempt)
                     : platform::FileMover::stepName(b.oldNames[k], b.newNames[k], attempt);
            lookUp(name, id, found);
            if (found && isPlanned(b, k, id, name)) {
                state.between = name;
                return state;
            }
        }
    return state;
}

// Whether pair k has moved its file and it is not back: by its names.
bool stillMoved(const Batch& b, size_t k) {
    const PairState now = stateOf(b, k);
    return !now.atOld || now.atNew;
}

} // namespace

size_t FilesToTakeBack(const Batch& batch) {
    const size_t end = batch.undoEnd();
    std::vector<size_t> moving;
    for (size_t k = 0; k < end; ++k)
        if (batch.movesFile(k)) moving.push_back(k);
    if (batch.ended && !batch.undoStarted) return moving.size();
    // A killed batch moved its pairs in order, and an undo takes them back
    // last first: the ones still moved come first.
    size_t lo = 0, hi = moving.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (stillMoved(batch, moving[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool UndoBatch(Batch& batch, platform::Progress* progress,
               const std::function<void(size_t)>& seenAgain) {
    platform::FileMover& mover = platform::fileMover();
    mover.beginBatch();
    const size_t end = batch.undoEnd();
    std::vector<size_t> order;
    for (size_t k = end; k-- > 0;)
        if (batch.movesFile(k)) order.push_back(k);
    for (const size_t k : order)
        if (!knowable(batch, k)) throw Exception(unknowableFilesMessage);
    if (progress) progress->setTotal(FilesToTakeBack(batch));
    // Each new name is looked at just ahead of its move, on a thread of its own.
    platform::LookAhead ahead(batch.newNames, order);
    size_t next = 0, moved = 0;
    // What was undone stays so, also through a power cut, as after a rename.
    const platform::OnFailure synced([&mover] { mover.syncFolder(); });
    // Of a batch whose end is known, every pair up to it moved; so did a pair
    // whose file was seen after its move. A killed batch moved its pairs in
    // order up to the first whose file is still under its old name only; a
    // file gone from both names after that one was not the batch's to move,
    // and is passed over. Looked for only when needed.
    std::optional<size_t> firstUnmoved;
    const auto unreached = [&](size_t k) {
        if (batch.ended || !batch.moved[k].none()) return false;
        if (!firstUnmoved) {
            firstUnmoved = k;
            for (size_t i = 0; i < k; ++i)
                if (const PairState p = batch.movesFile(i) ? stateOf(batch, i) : PairState{};
                    p.atOld && !p.atNew) {
                    firstUnmoved = i;
                    break;
                }
        }
        return *firstUnmoved < k;
    };
    // A file moved by two pairs (a chain: one pair's old name is an earlier
    // one's new name) changed again after the earlier move: once back at the
    // earlier pair's new name, it is seen anew for that pair.
    std::unordered_map<std::string_view, size_t> earlierPair;
    if (HasChains(batch))
        for (size_t k = 0; k < end; ++k)
            if (batch.movesFile(k)) earlierPair.emplace(batch.newNames[k], k);
    const auto movedBack = [&](size_t k) {
        if (earlierPair.empty()) return;
        const auto it = earlierPair.find(batch.oldNames[k]);
        if (it == earlierPair.end() || it->second >= k || batch.moved[it->second].none()) return;
        FileId id;
        if (platform::entryId(batch.oldNames[k], id) != 0) return;
        id.content = batch.moved[it->second].content;
        batch.moved[it->second] = id;
        if (seenAgain) seenAgain(it->second);
    };
    // A step of the undo that failed may have changed the file it was to
    // move (a link made and taken back, a rename whose answer was lost): the
    // file seen a moment before, still under the new name with its size and
    // modification time, is seen anew.
    const auto stepFailed = [&](size_t k, const FileId& was) {
        FileId id;
        if (batch.moved[k].none() || platform::entryId(batch.newNames[k], id) != 0) return;
        id.content = batch.moved[k].content;
        if (id == batch.moved[k] || id.device != was.device ||
            (batch.inodesKept && id.inode != was.inode) || id.size != was.size ||
            id.modified != was.modified)
            return;
        batch.moved[k] = id;
        if (seenAgain) seenAgain(k);
    };
    for (size_t k = end; k-- > 0;) {
        if (platform::stopRequested(progress)) {
            mover.syncFolder();
            return false;
        }
        if (batch.movesFile(k)) {
            const std::string& now = batch.newNames[k];
            const std::string& old = batch.oldNames[k];
            FileId id;
            // The usual case: the file the batch moved is under its new name
            // and the old name is free.
            const bool seenAtNew = ahead.at(next++, id) == 0 && isMoved(batch, k, id);
            if (seenAtNew && mover.moveFile(now, old) == 0) {
                ++moved;
                movedBack(k);
            } else {
                if (seenAtNew) stepFailed(k, id);
                // Otherwise the names are looked at again, all, now.
                const PairState pair = stateOf(batch, k);
                if (pair.atNew && pair.atOld && !mover.isSameEntry(now, old)) {
                    // Killed between the hard link to the new name and the
                    // removal of the old one: the file has both names; the
                    // new one goes.
                    if (const int err = platform::removeName(now))
                        throw EInOutError(platform::windowsErrorCode(err));
                    ++moved;
                } else if (pair.atNew) {
                    FileId was;
                    platform::entryId(now, was);
                    if (const int code = mover.moveFile(now, old)) {
                        stepFailed(k, was);
                        throw EInOutError(code);
                    }
                    ++moved;
                    movedBack(k);
                } else if (!pair.between.empty()) {
                    if (const int code = mover.moveFile(pair.between, old)) throw EInOutError(code);
                    ++moved;
                    movedBack(k);
                } else if (!pair.atOld && !unreached(k)) {
                    // Gone from its new name, or another file there: not ours to move.
                    throw EInOutError(winerr::fileNotFound);
                }
            }
        }
        batch.undoneFrom = k;
        if (progress) progress->setDone(moved);
    }
    if (const int code = mover.syncFolder()) throw EInOutError(code);
    return true;
}

} // namespace quill::naming
