#include "naming/undo.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "naming/rename.h"
#include "platform/errors.h"
#include "platform/move_file.h"
#include "platform/on_failure.h"
#include "platform/state_files.h"
#include "platform/win_error.h"

namespace quill::naming {
namespace {

constexpr std::string_view magic = "quill-renamer journal\n";
constexpr std::uint32_t version = 1;
constexpr std::uint32_t endRecord = 1;
constexpr std::uint32_t backRecord = 2;
constexpr size_t recordSize = 24;
// No journal the program writes comes near this; a larger file is not read.
constexpr size_t journalLimit = size_t{1} << 30;
constexpr double maxAgeSeconds = 30.0 * 24 * 60 * 60;

constexpr std::uint64_t fnvOffset = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

// FNV-1a, 64 bits: the hash of a folder's path.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = fnvOffset) {
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= fnvPrime;
    }
    return h;
}

std::uint64_t load64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return v;
}

// The checksum of a journal: FNV-1a taken eight bytes (little-endian) at a
// time, then the bytes left; a journal of 100,000 files is 6 MB.
std::uint64_t checksum(std::string_view bytes, std::uint64_t h = fnvOffset) {
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        h ^= load64(bytes.data() + i);
        h *= fnvPrime;
    }
    return fnv1a(bytes.substr(i), h);
}

void put32(std::string& out, std::uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    out.append(b, 4);
}
void put64(std::string& out, std::uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    out.append(b, 8);
}
void putId(std::string& out, const platform::FileId& id) {
    put64(out, id.device);
    put64(out, id.inode);
    put64(out, static_cast<std::uint64_t>(id.born));
}
void putBytes(std::string& out, std::string_view bytes) {
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// Reads what put32/put64/putBytes wrote; every read fails once the bytes
// run out, and then the reader stays failed.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return rest_.empty(); }
    size_t left() const { return rest_.size(); }
    std::uint64_t take(int bytes) {
        if (!ok_ || rest_.size() < static_cast<size_t>(bytes)) return fail();
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t{static_cast<unsigned char>(rest_[static_cast<size_t>(i)])}
                 << (8 * i);
        rest_.remove_prefix(static_cast<size_t>(bytes));
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    platform::FileId id() {
        platform::FileId out;
        out.device = u64();
        out.inode = u64();
        out.born = static_cast<std::int64_t>(u64());
        return out;
    }
    std::uint64_t u64() { return take(8); }
    std::string_view bytes(size_t n) {
        if (!ok_ || rest_.size() < n) {
            fail();
            return {};
        }
        const std::string_view out = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return out;
    }
    std::string_view text() {
        const std::uint32_t n = u32();
        // A name the system takes is shorter than this.
        if (n > 4096) {
            fail();
            return {};
        }
        return bytes(n);
    }

private:
    std::uint64_t fail() {
        ok_ = false;
        return 0;
    }
    std::string_view rest_;
    bool ok_ = true;
};

std::string record(const Batch& batch, std::uint32_t kind, size_t value) {
    std::string out;
    put32(out, kind);
    put32(out, 0);
    put64(out, value);
    // Sealed by the plan, so that a record cannot be taken from another journal.
    put64(out, checksum(out, batch.seal));
    return out;
}

// Where pair k's file stands now.
struct PairNow {
    bool atNew = false, atOld = false;
};

PairNow lookAt(const Batch& batch, size_t k) {
    PairNow now;
    platform::FileId id;
    if (const int err = platform::entryId(batch.newNames[k], id); err == 0)
        now.atNew = id == batch.files[k];
    else if (err != ENOENT && err != ENOTDIR)
        throw EInOutError(platform::windowsErrorCode(err));
    if (const int err = platform::entryId(batch.oldNames[k], id); err == 0)
        now.atOld = id == batch.files[k];
    else if (err != ENOENT && err != ENOTDIR)
        throw EInOutError(platform::windowsErrorCode(err));
    return now;
}

// Whether pair k of a batch whose end is not known moved, by its names: it
// did unless its file is still under its old name only. (Where a file system
// folds case, both spellings find the one file; such a pair counts as moved.)
bool movedByNames(const Batch& batch, size_t k) {
    const PairNow now = lookAt(batch, k);
    return !now.atOld || now.atNew;
}

// The names a batch has played so far, each with the pair that last gave it
// a file (its new name) or took one from it (its old name): open addressing
// over the batch's own strings, no allocation per name.
class NameTable {
public:
    explicit NameTable(const Batch& batch)
        : batch_(batch), slots_(std::bit_ceil(std::max<size_t>(16, 4 * batch.size()))) {}

    // The last pair that touched the name (as ref below); none when none did.
    std::optional<std::uint32_t> find(std::string_view name) const {
        const std::uint64_t h = hashOf(name);
        for (size_t i = h & mask(); slots_[i].ref != empty; i = (i + 1) & mask())
            if (slots_[i].hash == h && nameOf(slots_[i].ref) == name) return slots_[i].ref;
        return std::nullopt;
    }
    // Pair k gave its new name its file, or took it from its old name.
    void set(size_t k, bool newName) {
        const std::uint32_t ref = static_cast<std::uint32_t>(2 * k + (newName ? 1 : 0));
        const std::string_view name = nameOf(ref);
        const std::uint64_t h = hashOf(name);
        size_t i = h & mask();
        while (slots_[i].ref != empty && !(slots_[i].hash == h && nameOf(slots_[i].ref) == name))
            i = (i + 1) & mask();
        slots_[i] = {h, ref};
    }

private:
    static constexpr std::uint32_t empty = 0xffffffff;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t ref = empty; // 2k: the old name of pair k, 2k + 1: its new name
    };
    static std::uint64_t hashOf(std::string_view name) {
        return std::hash<std::string_view>{}(name);
    }
    size_t mask() const { return slots_.size() - 1; }
    std::string_view nameOf(std::uint32_t ref) const {
        return ref % 2 ? batch_.newNames[ref / 2] : batch_.oldNames[ref / 2];
    }
    const Batch& batch_;
    std::vector<Slot> slots_;
};

// A folder is known by its device and inode: where the file system keeps no
// birth time, the time that stands in for it changes with every rename in it.
bool sameFolder(const platform::FileId& a, const platform::FileId& b) {
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

bool Batch::moves(size_t k) const {
    // Both names bare names of the folder: a journal never moves a file
    // elsewhere, whatever it holds.
    return oldNames[k] != newNames[k] && checkNewName(newNames[k]) == 0 &&
           checkNewName(oldNames[k]) == 0 && !files[k].none();
}

namespace {

// The journal up to the files: the header, the folder and the names of the
// pairs in order. (The files follow them, so that the names can be written
// while the files are still looked up.)
std::string journalNames(const Batch& batch) {
    size_t names = 0;
    for (size_t k = 0; k < batch.size(); ++k)
        names += batch.oldNames[k].size() + batch.newNames[k].size() + 32;
    std::string out;
    out.reserve(magic.size() + 12 + names + batch.folder.size() + 64 + 2 * recordSize);
    out += magic;
    put32(out, version);
    put64(out, 0); // the plan's size, once known
    put64(out, static_cast<std::uint64_t>(batch.time));
    putBytes(out, batch.folder);
    putId(out, batch.folderId);
    put64(out, batch.size());
    for (size_t k = 0; k < batch.size(); ++k) {
        putBytes(out, batch.oldNames[k]);
        putBytes(out, batch.newNames[k]);
    }
    return out;
}

// The rest: the file of each pair, the plan's size and checksum, the records.
void finishJournal(Batch& batch, std::string& out) {
    for (const platform::FileId& id : batch.files)
        putId(out, id);
    const size_t sizeAt = magic.size() + 4;
    std::string size;
    put64(size, out.size() - sizeAt - 8);
    out.replace(sizeAt, 8, size);
    batch.seal = checksum(out);
    put64(out, batch.seal);
    if (batch.ended) out += record(batch, endRecord, batch.reached);
    if (batch.backFrom < batch.size()) out += record(batch, backRecord, batch.backFrom);
}

} // namespace

namespace {

// Whether a pair's file can be another than the one its old name holds now.
// Only through an earlier pair of the batch: one that moves the same file
// (listed twice, or a hard link) or whose new name is this old name. The
// latter needs the old name free when that pair runs, so either its file is
// not there now, or an earlier pair moved it, the same file again.
// A file met twice is found in a table of twice the batch's size, open
// addressing: sorting the files took as long as looking them up on tmpfs.
bool needsPlay(const Batch& b) {
    const size_t slots = std::bit_ceil(2 * b.size() + 2);
    std::vector<const platform::FileId*> table(slots, nullptr);
    for (size_t k = 0; k < b.size(); ++k) {
        if (b.oldNames[k] == b.newNames[k] || checkNewName(b.newNames[k]) != 0) continue;
        const platform::FileId& file = b.files[k];
        if (file.none()) return true;
        std::uint64_t h = (file.inode ^ (file.device * 0x9e3779b97f4a7c15u)) * 0xff51afd7ed558ccdu;
        for (size_t i = static_cast<size_t>(h >> 32) & (slots - 1);; i = (i + 1) & (slots - 1)) {
            if (!table[i]) {
                table[i] = &file;
                break;
            }
            if (table[i]->inode == file.inode && table[i]->device == file.device) return true;
        }
    }
    return false;
}

// Plays the batch in order as RenameFiles runs it: a name that an earlier
// pair moved a file to, or took a file from, holds that file (or none) when
// its own pair comes. A file listed twice moves with its first pair. (A pair
// whose file is not there stops the batch, so what it would do to the names
// does not matter.)
void play(Batch& b) {
    NameTable played(b);
    for (size_t k = 0; k < b.size(); ++k) {
        if (const std::optional<std::uint32_t> ref = played.find(b.oldNames[k]))
            b.files[k] = *ref % 2 ? b.files[*ref / 2] : FileId{};
        if (b.oldNames[k] == b.newNames[k] || checkNewName(b.newNames[k]) != 0) continue;
        played.set(k, true);
        played.set(k, false);
    }
}

} // namespace

Batch PlanBatch(const std::string& folder, const std::vector<std::string>& oldNames,
                const std::vector<std::string>& newNames, std::string* journal) {
    Batch b;
    b.folder = folder;
    platform::entryId(".", b.folderId);
    b.time = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    const size_t n = oldNames.size();
    // The lookups, most of the cost, run while the names are copied and written.
    platform::EntryLookups lookups(oldNames);
    b.oldNames = oldNames;
    b.newNames.assign(newNames.begin(),
                      newNames.begin() + static_cast<std::ptrdiff_t>(std::min(n, newNames.size())));
    b.newNames.resize(n);
    b.reached = n;
    b.backFrom = n;
    if (journal) *journal = journalNames(b);
    b.files = lookups.take();
    if (needsPlay(b)) play(b);
    if (journal) finishJournal(b, *journal);
    return b;
}

size_t FilesToTakeBack(const Batch& batch) {
    const size_t bound = batch.bound();
    std::vector<size_t> moving;
    for (size_t k = 0; k < bound; ++k)
        if (batch.moves(k)) moving.push_back(k);
    if (batch.ended) return moving.size();
    // Killed: the pairs moved in order, so the moved ones come first.
    size_t lo = 0, hi = moving.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (movedByNames(batch, moving[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool UndoBatch(Batch& batch, platform::Progress* progress) {
    platform::FileMover& mover = platform::fileMover();
    mover.beginBatch();
    const size_t bound = batch.bound();
    if (progress) progress->setTotal(bound);
    // Each new name is looked at just ahead of its move, on a thread of its own.
    std::vector<size_t> order;
    for (size_t k = bound; k-- > 0;)
        if (batch.moves(k)) order.push_back(k);
    platform::LookAhead ahead(batch.newNames, order);
    size_t next = 0;
    // What was taken back stays so, also through a power cut, as after a rename.
    const platform::OnFailure synced([&mover] { mover.syncFolder(); });
    // Of a batch whose end is known, every pair up to it moved. A killed one
    // moved its pairs in order up to the first whose file is still under its
    // old name only; a file gone from both names after that one was not the
    // batch's to move, and is passed over. Looked for only when needed.
    std::optional<size_t> firstUnmoved;
    const auto unreached = [&](size_t k) {
        if (batch.ended) return false;
        if (!firstUnmoved) {
            firstUnmoved = k;
            for (size_t i = 0; i < k; ++i)
                if (const PairNow p = batch.moves(i) ? lookAt(batch, i) : PairNow{};
                    p.atOld && !p.atNew) {
                    firstUnmoved = i;
                    break;
                }
        }
        return *firstUnmoved < k;
    };
    for (size_t k = bound; k-- > 0;) {
        if (platform::stopRequested(progress)) {
            mover.syncFolder();
            return false;
        }
        if (batch.moves(k)) {
            const std::string& now = batch.newNames[k];
            const std::string& old = batch.oldNames[k];
            platform::FileId id;
            // The usual case: the file the batch moved is under its new name
            // and the old name is free.
            const bool seenAtNew = ahead.at(next++, id) == 0 && id == batch.files[k];
            if (!seenAtNew || mover.moveFile(now, old) != 0) {
                // Otherwise the names are looked at again, both, now.
                const PairNow pair = lookAt(batch, k);
                if (pair.atNew && pair.atOld && !mover.isSameEntry(now, old)) {
                    // Killed between the hard link to the new name and the
                    // removal of the old one: the file has both names; the
                    // new one goes.
                    if (const int err = platform::removeName(now))
                        throw EInOutError(platform::windowsErrorCode(err));
                } else if (pair.atNew) {
                    if (const int code = mover.moveFile(now, old)) throw EInOutError(code);
                } else if (!pair.atOld && !unreached(k)) {
                    // Gone from its new name, or another file there: not ours to move.
                    throw EInOutError(winerr::fileNotFound);
                }
            }
        }
        batch.backFrom = k;
        if (progress) progress->setDone(bound - k);
    }
    if (const int code = mover.syncFolder()) throw EInOutError(code);
    return true;
}

std::string EncodeJournal(Batch& batch) {
    std::string out = journalNames(batch);
    finishJournal(batch, out);
    return out;
}

std::string EncodeEnd(const Batch& batch, size_t reached) {
    return record(batch, endRecord, reached);
}

std::string EncodeBack(const Batch& batch, size_t backFrom) {
    return record(batch, backRecord, backFrom);
}

std::optional<std::string> JournalFolder(std::string_view start) {
    Reader r(start);
    if (r.bytes(magic.size()) != magic || r.u32() != version) return std::nullopt;
    r.u64(); // the plan's size
    r.u64(); // its time
    const std::string_view folder = r.text();
    if (!r.ok()) return std::nullopt;
    return std::string(folder);
}

std::optional<Batch> DecodeJournal(std::string_view bytes, std::string_view folder) {
    Reader r(bytes);
    if (r.bytes(magic.size()) != magic || r.u32() != version) return std::nullopt;
    const std::uint64_t planSize = r.u64();
    if (!r.ok() || planSize > r.left()) return std::nullopt;
    Reader plan(r.bytes(static_cast<size_t>(planSize)));
    const std::uint64_t seal = r.u64();
    if (!r.ok() || seal != checksum(bytes.substr(0, magic.size() + 12 + planSize)))
        return std::nullopt;
    Batch b;
    b.seal = seal;
    b.time = static_cast<std::int64_t>(plan.u64());
    b.folder = plan.text();
    if (!folder.empty() && b.folder != folder) return std::nullopt;
    b.folderId = plan.id();
    const std::uint64_t n = plan.u64();
    // Each pair takes this many bytes at least.
    if (!plan.ok() || n > plan.left() / 32) return std::nullopt;
    b.oldNames.reserve(n);
    b.newNames.reserve(n);
    b.files.reserve(n);
    for (std::uint64_t k = 0; k < n && plan.ok(); ++k) {
        b.oldNames.emplace_back(plan.text());
        b.newNames.emplace_back(plan.text());
    }
    for (std::uint64_t k = 0; k < n && plan.ok(); ++k)
        b.files.push_back(plan.id());
    if (!plan.ok() || !plan.atEnd()) return std::nullopt;
    b.reached = b.size();
    b.backFrom = b.size();
    // The records after it; one cut short by a crash ends them.
    while (r.left() >= recordSize) {
        const std::string_view head = r.bytes(16);
        const std::uint64_t sum = r.u64();
        if (sum != checksum(head, seal)) break;
        Reader rec(head);
        const std::uint32_t kind = rec.u32();
        rec.u32();
        const size_t value = static_cast<size_t>(std::min<std::uint64_t>(rec.u64(), b.size()));
        if (kind == endRecord) {
            b.ended = true;
            b.reached = value;
        } else if (kind == backRecord) {
            b.backFrom = std::min(b.backFrom, value);
        }
    }
    return b;
}

std::string JournalName(std::string_view folder) {
    static const char digits[] = "0123456789abcdef";
    std::uint64_t h = fnv1a(folder);
    std::string out(16, '0');
    for (size_t i = 16; i-- > 0; h >>= 4)
        out[i] = digits[h & 0xf];
    return out + ".journal";
}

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
        bool gone = age > maxAgeSeconds;
        if (!gone && journal && name != own) {
            std::string start;
            if (state.read(name, 8192, start) != 0) continue;
            if (const auto folder = JournalFolder(start)) {
                others.push_back(name);
                folders.push_back(*folder);
            }
        } else if (!journal) {
            // Left by a write that was cut short, an hour ago or more.
            gone = age > 3600;
        }
        if (gone) state.remove(name);
    }
    // A folder on a share that does not answer is not waited for: its
    // journal stays for a later start.
    const std::vector<int> errors = platform::entryErrors(folders, 1000);
    for (size_t i = 0; i < others.size(); ++i)
        if (errors[i] == ENOENT || errors[i] == ENOTDIR) state.remove(others[i]);
    std::string bytes;
    if (state.read(own, journalLimit, bytes) != 0) return;
    std::optional<Batch> b = DecodeJournal(bytes, folder_);
    platform::FileId here;
    // A folder made anew under the same path is another folder.
    if (!b || platform::entryId(folder_, here) != 0 || !sameFolder(here, b->folderId)) return;
    batch_ = std::move(b);
    journaled_ = true;
    recount();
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

void UndoKeeper::beforeRename(const std::vector<std::string>& oldNames,
                              const std::vector<std::string>& newNames) {
    previous_ = std::move(batch_);
    previousJournaled_ = journaled_;
    std::string journal;
    batch_ = PlanBatch(folder_, oldNames, newNames, &journal);
    journaled_ = writeJournal(journal);
    files_ = 0;
}

void UndoKeeper::afterRename(size_t renamed) {
    if (!batch_) return;
    batch_->reached = std::min(renamed, batch_->size());
    batch_->ended = true;
    bool movedOne = false;
    for (size_t k = 0; k < batch_->reached && !movedOne; ++k)
        movedOne = batch_->moves(k);
    if (!movedOne && previous_) {
        // A batch that moved nothing (pressed again before a new listing)
        // leaves the way back from the one before.
        batch_ = std::move(previous_);
        journaled_ = previousJournaled_ && writeJournal(EncodeJournal(*batch_));
    } else {
        append(EncodeEnd(*batch_, batch_->reached));
    }
    previous_.reset();
    recount();
}

void UndoKeeper::recount() {
    try {
        files_ = batch_ ? FilesToTakeBack(*batch_) : 0;
    } catch (const Exception&) {
        // The names of a killed batch cannot be looked at (no right to): not offered.
        files_ = 0;
    }
}

bool UndoKeeper::offered() const {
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
    recount();
}

bool UndoKeeper::undo(platform::Progress* progress) {
    if (!batch_ || files_ == 0) return true;
    platform::FileId here;
    if (const int err = platform::entryId(".", here))
        throw EInOutError(platform::windowsErrorCode(err));
    if (!sameFolder(here, batch_->folderId)) {
        // Another folder now stands at the path: the journal is not its.
        batch_.reset();
        files_ = 0;
        return true;
    }
    bool whole = false;
    try {
        whole = UndoBatch(*batch_, progress);
    } catch (...) {
        append(EncodeBack(*batch_, batch_->backFrom));
        recount();
        throw;
    }
    append(EncodeBack(*batch_, batch_->backFrom));
    recount();
    return whole;
}

} // namespace quill::naming
