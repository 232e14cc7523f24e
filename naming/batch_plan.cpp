#include "naming/batch_plan.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "naming/journal.h"
#include "naming/rename.h"

namespace quill::naming {
namespace {

// The names a batch has renamed so far, each with the pair that last gave it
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

// Whether the pair would hand its name to the system at all.
bool triesMove(const Batch& b, size_t k) {
    return pairTriesMove(b.oldNames[k], b.newNames[k]);
}

// Whether a pair's file can be another than the one its old name holds now.
// Only through an earlier pair of the batch: one that moves the same file
// (listed twice, or a hard link) or whose new name is this old name. The
// latter needs the old name free when that pair runs, so either its file is
// not there now, or an earlier pair moved it, the same file again.
// A file met twice is found in a bitmap of the inode numbers where the files
// are of one device and their numbers lie close together, as a folder's
// mostly do (a few bits a file, which the cache keeps), else in a table of
// twice the batch's size, open addressing: sorting the files took as long
// as looking them up on tmpfs.
bool hasChains(const Batch& b) {
    std::uint64_t lowest = ~std::uint64_t{0}, highest = 0;
    bool oneDevice = true;
    const std::uint64_t device = b.files.empty() ? 0 : b.files.front().device;
    for (const FileId& file : b.files) {
        lowest = std::min(lowest, file.inode);
        highest = std::max(highest, file.inode);
        oneDevice = oneDevice && file.device == device;
    }
    if (oneDevice && highest >= lowest && highest - lowest < 64 * (b.size() + 64)) {
        std::vector<std::uint64_t> seen((highest - lowest) / 64 + 1, 0);
        for (size_t k = 0; k < b.size(); ++k) {
            if (!triesMove(b, k)) continue;
            const FileId& file = b.files[k];
            if (file.none()) return true;
            const std::uint64_t i = file.inode - lowest;
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            if (seen[i / 64] & bit) return true;
            seen[i / 64] |= bit;
        }
        return false;
    }
    const size_t slots = std::bit_ceil(2 * b.size() + 2);
    std::vector<const FileId*> table(slots, nullptr);
    for (size_t k = 0; k < b.size(); ++k) {
        if (!triesMove(b, k)) continue;
        const FileId& file = b.files[k];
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

// Runs through the batch in order as RenameFiles does: a name that an earlier
// pair moved a file to, or took a file from, holds that file (or none) when
// its own pair comes. A file listed twice moves with its first pair. (A pair
// whose file is not there stops the batch, so what it would do to the names
// does not matter.)
void followChains(Batch& b) {
    NameTable renamed(b);
    for (size_t k = 0; k < b.size(); ++k) {
        if (const std::optional<std::uint32_t> ref = renamed.find(b.oldNames[k]))
            b.files[k] = *ref % 2 ? b.files[*ref / 2] : FileId{};
        if (!triesMove(b, k)) continue;
        renamed.set(k, true);
        renamed.set(k, false);
    }
}

} // namespace

bool HasChains(const Batch& batch) {
    return hasChains(batch);
}

size_t Batch::undoEnd() const {
    return std::min(undoneFrom, ended ? pairsRun : size());
}

bool Batch::movesFile(size_t k) const {
    // Both names bare names of the folder: a journal never moves a file
    // elsewhere, whatever it holds.
    return triesMove(*this, k) && checkNewName(oldNames[k]) == 0 && !files[k].none();
}

Batch PlanBatch(const std::string& folder, const std::vector<std::string>& oldNames,
                const std::vector<std::string>& newNames, PlannedJournal* journal, bool* chains) {
    Batch b;
    b.folder = folder;
    platform::folderId(b.folderId);
    b.inodesKept = platform::inodesKept();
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
    b.pairsRun = n;
    b.undoneFrom = n;
    std::optional<JournalMaker> maker;
    // Pieces of a megabyte or more: a write each.
    constexpr size_t pieceSize = size_t{1} << 20;
    const auto handOver = [&](size_t atLeast) {
        if (journal->piece && maker->made() >= atLeast) journal->piece(maker->takeMade());
    };
    if (journal) {
        maker.emplace(b);
        handOver(0);
    }
    // The files are encoded into the journal as they are looked up.
    const auto encode = [&](const std::vector<FileId>& ids, size_t from, size_t to) {
        maker->addFiles(ids, from, to);
        handOver(pieceSize);
    };
    b.files = maker ? lookups.take(encode) : lookups.take();
    const bool chained = hasChains(b);
    if (chained) followChains(b);
    if (chains) *chains = chained;
    if (journal) {
        journal->bytes = maker->finish(b, chained);
        journal->piecesKept = maker->takenKept();
        journal->handed = maker->taken();
    }
    b.moved.assign(n, FileId{});
    b.prints.assign(n, 0);
    return b;
}

} // namespace quill::naming
