/*
 * Turns a batch into the bytes of its journal and back. JournalMaker writes the names first, takes
 * the file ids as they are looked up, and finish closes the plan with a checksum, which it also
 * stores in the batch. Records of what happened later follow the plan, and their checksums start
 * from the plan's, so the plan has to be finished before a record is encoded. DecodeJournal checks
 * the plan as a whole, then applies the records in order until one doesn't hold.
 */
#include "naming/journal.h"

#include <algorithm>
#include <cstdint>

namespace quill::naming {
namespace {

constexpr std::string_view magic = "quill-renamer journal\n";
// 2: records of any length, each file told with its change time and size.
constexpr std::uint32_t version = 2;
// A journal without print records (before 5) reads as it did.
enum Record : std::uint32_t {
    // These numbers are stored in the journal, so a kind has to keep its number. DecodeJournal
    // passes over a kind it doesn't know as long as the record's checksum and length hold.
    endRecord = 1,
    undoneRecord = 2,
    movedRecord = 3,
    undoRecord = 4,
    printRecord = 5
};
// A record's kind and length, then its checksum after the content.
constexpr size_t recordHead = 8;
// Bounds the length a record may claim when read. The longest content written here is that of a
// moved record, 8 + 64 = 72 bytes.
constexpr size_t recordLimit = 256;
constexpr size_t idSize = 8 * 8;
// Where the plan's size lies, and where the plan it counts begins (after it).
constexpr size_t sizeAt = magic.size() + 4;
// With 22 bytes of magic and 4 of version, the size lies at 26 and the plan begins at 34. The size
// counts neither itself nor what precedes it, nor the checksum after the plan.
constexpr size_t planStart = sizeAt + 8;

constexpr std::uint64_t fnvOffset = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

// FNV-1a, 64 bits: the hash of a folder's path.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = fnvOffset) {
    for (const char c : bytes) {
        // Without the cast a byte such as 0xE9 would be sign-extended where char is signed, and
        // the hash would differ between platforms.
        h ^= static_cast<unsigned char>(c);
        h *= fnvPrime;
    }
    return h;
}

// Puts the word together byte by byte, so the result is the same whatever the machine's byte
// order, and p needs no alignment.
std::uint64_t load64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return v;
}

// The checksum of a journal: FNV-1a taken eight bytes (little-endian) at a
// time, then the bytes left; the plan of 100,000 files is about 10 MB.
std::uint64_t checksum(std::string_view bytes, std::uint64_t h = fnvOffset) {
    // 20 bytes are taken as two words and four single bytes. A sum can therefore be continued
    // through h only from a length that is a multiple of 8; cut elsewhere, the words fall
    // differently and the result changes.
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        h ^= load64(bytes.data() + i);
        h *= fnvPrime;
    }
    return fnv1a(bytes.substr(i), h);
}

// Lowest byte first: 2 becomes 02 00 00 00.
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
// In one append: a plan has a file per pair, and eight appends each cost as
// much as the plan's checksum.
void putId(std::string& out, const FileId& id) {
    // The order of the fields is part of the format, and Reader::id reads them back in the same
    // order.
    const std::uint64_t fields[] = {id.device,
                                    id.inode,
                                    static_cast<std::uint64_t>(id.born),
                                    static_cast<std::uint64_t>(id.changed),
                                    static_cast<std::uint64_t>(id.modified),
                                    id.size,
                                    id.generation,
                                    id.content};
    char b[idSize];
    for (size_t f = 0; f < 8; ++f)
        for (size_t i = 0; i < 8; ++i)
            b[8 * f + i] = static_cast<char>((fields[f] >> (8 * i)) & 0xff);
    out.append(b, idSize);
}
void putBytes(std::string& out, std::string_view bytes) {
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

// Reads what put32/put64/putBytes wrote; every read fails once the bytes
// run out, and then the reader stays failed.
class Reader {
public:
    // The reader keeps a view, and bytes and text return views into the same memory, so the input
    // has to outlive them.
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return rest_.empty(); }
    size_t left() const { return rest_.size(); }
    // Takes a little-endian number of at most 8 bytes. On failure it returns 0, which is also a
    // valid value, so callers have to ask ok() before they rely on what they read.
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
    std::uint64_t u64() { return take(8); }
    FileId id() {
        FileId out;
        out.device = u64();
        out.inode = u64();
        out.born = static_cast<std::int64_t>(u64());
        out.changed = static_cast<std::int64_t>(u64());
        out.modified = static_cast<std::int64_t>(u64());
        out.size = u64();
        out.generation = u64();
        out.content = u64();
        return out;
    }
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

// Builds kind, length, content and checksum. The sum covers the head and the content and starts
// from planChecksum, so a record left from another plan doesn't pass for one of this batch.
std::string record(const Batch& batch, std::uint32_t kind, const std::string& content) {
    std::string out;
    out.reserve(recordHead + content.size() + 8);
    put32(out, kind);
    put32(out, static_cast<std::uint32_t>(content.size()));
    out += content;
    put64(out, checksum(out, batch.planChecksum));
    return out;
}

std::string value(std::uint64_t v) {
    std::string out;
    put64(out, v);
    return out;
}

} // namespace

// Writes everything that is known before the files are looked up. The names all come before the
// ids so that the ids can be appended as they arrive.
JournalMaker::JournalMaker(const Batch& batch) {
    size_t names = 0;
    for (size_t k = 0; k < batch.size(); ++k)
        names += batch.oldNames[k].size() + batch.newNames[k].size() + 8;
    std::string& out = out_;
    // Room for the whole plan, so that appending the ids doesn't move the string. The 128 covers
    // the 88 bytes of fixed fields after the size and leaves 40 for the checksum and a short
    // record.
    out.reserve(magic.size() + 12 + names + batch.size() * idSize + batch.folder.size() + 128);
    out += magic;
    put32(out, version);
    put64(out, 0); // the plan's size, below
    put64(out, static_cast<std::uint64_t>(batch.time));
    putBytes(out, batch.folder);
    putId(out, batch.folderId);
    put32(out, batch.inodesKept ? 1 : 0);
    put64(out, batch.size());
    for (size_t k = 0; k < batch.size(); ++k) {
        putBytes(out, batch.oldNames[k]);
        putBytes(out, batch.newNames[k]);
    }
    // The plan's size is known now: a file for each pair follows.
    std::string size;
    // Counts the ids ahead, 64 bytes for each pair: three pairs add 192. The size has to be final
    // here because the checksum started below already covers it.
    put64(size, out.size() + batch.size() * idSize - planStart);
    out.replace(sizeAt, 8, size);
    filesAt_ = out.size();
    // Rounds down to whole words: of 205 bytes 200 are summed and 5 wait for the ids. The start
    // values are kept so that finish can go back to this point and encode the files anew.
    startSummed_ = summed_ = out.size() & ~size_t{7};
    startSum_ = sum_ = checksum(std::string_view(out).substr(0, summed_));
}

void JournalMaker::addFiles(const std::vector<FileId>& files, size_t from, size_t to) {
    // Ids have to arrive without gaps. A range that doesn't begin where the last one ended is
    // dropped, added_ falls short of the batch, and finish then encodes all the files again.
    if (from != added_) return;
    for (size_t k = from; k < to; ++k)
        putId(out_, files[k]);
    added_ = to;
    // Whole words only: the checksum goes on from there.
    const size_t whole = out_.size() & ~size_t{7};
    sum_ = checksum(std::string_view(out_).substr(summed_, whole - summed_), sum_);
    summed_ = whole;
}

std::string JournalMaker::finish(Batch& batch, bool filesChanged) {
    // The ids are written again from batch.files when followChains changed some or when not all of
    // them came in. If bytes past filesAt_ were already handed out, they may no longer match, so
    // the caller is told not to keep them.
    if (filesChanged || added_ != batch.size() || batch.files.size() != batch.size()) {
        if (handed_ > filesAt_) takenKept_ = false;
        out_.resize(filesAt_);
        sum_ = startSum_;
        summed_ = startSummed_;
        added_ = 0;
        addFiles(batch.files, 0, std::min(batch.files.size(), batch.size()));
    }
    // The buffer is moved out, so a maker can finish once.
    std::string out = std::move(out_);
    std::string size;
    put64(size, out.size() - planStart);
    // The size written ahead normally holds, and just the bytes after the last whole word are left
    // to sum. Otherwise the size field changes, which lies in the part already summed, and the sum
    // has to be taken from the start.
    if (out.compare(sizeAt, 8, size) == 0) {
        batch.planChecksum = checksum(std::string_view(out).substr(summed_), sum_);
    } else {
        if (handed_ > sizeAt) takenKept_ = false;
        out.replace(sizeAt, 8, size);
        batch.planChecksum = checksum(out);
    }
    // The plan ends here. planChecksum is set by now, as the records below need it; they bring
    // back the state of a batch that has already run or been partly undone.
    put64(out, batch.planChecksum);
    for (size_t k = 0; k < batch.prints.size(); ++k)
        if (batch.prints[k]) out += EncodePrint(batch, k, batch.prints[k]);
    for (size_t k = 0; k < batch.moved.size(); ++k)
        if (!batch.moved[k].none()) out += EncodeMoved(batch, k, batch.moved[k]);
    if (batch.ended) out += EncodeEnd(batch, batch.pairsRun);
    if (batch.undoStarted) out += EncodeUndoStarted(batch);
    if (batch.undoneFrom < batch.size()) out += EncodeUndone(batch, batch.undoneFrom);
    return out;
}

// Returns what was added since the last call. The view points into out_, so it has to be used
// before the next addFiles or finish.
std::string_view JournalMaker::takeMade() {
    const std::string_view made = std::string_view(out_).substr(handed_);
    handed_ = out_.size();
    return made;
}

// Also sets batch.planChecksum, so records encoded afterwards fit the journal returned here.
std::string EncodeJournal(Batch& batch) {
    JournalMaker maker(batch);
    maker.addFiles(batch.files, 0, std::min(batch.files.size(), batch.size()));
    return maker.finish(batch, false);
}

std::string EncodeEnd(const Batch& batch, size_t pairsRun) {
    return record(batch, endRecord, value(pairsRun));
}

// The content is the pair's number and the file's id. Should a pair be recorded twice, the later
// record wins when read.
std::string EncodeMoved(const Batch& batch, size_t k, const FileId& file) {
    std::string content = value(k);
    putId(content, file);
    return record(batch, movedRecord, content);
}

std::string EncodePrint(const Batch& batch, size_t k, std::uint64_t print) {
    std::string content = value(k);
    put64(content, print);
    return record(batch, printRecord, content);
}

std::string EncodeUndoStarted(const Batch& batch) {
    return record(batch, undoRecord, {});
}

// May be appended repeatedly as an undo works back through the pairs; reading keeps the smallest
// value.
std::string EncodeUndone(const Batch& batch, size_t undoneFrom) {
    return record(batch, undoneRecord, value(undoneFrom));
}

// Needs just the journal's first bytes, up to the end of the path, and checks no checksum. A start
// cut off within the path gives nothing.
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
    // This check also keeps the sum of lengths below from wrapping around, as planSize can't
    // exceed the bytes at hand.
    if (!r.ok() || planSize > r.left()) return std::nullopt;
    Reader plan(r.bytes(static_cast<size_t>(planSize)));
    const std::uint64_t sum = r.u64();
    if (!r.ok() || sum != checksum(bytes.substr(0, magic.size() + 12 + planSize)))
        return std::nullopt;
    Batch b;
    b.planChecksum = sum;
    b.time = static_cast<std::int64_t>(plan.u64());
    b.folder = plan.text();
    // An empty folder argument accepts a journal of any folder.
    if (!folder.empty() && b.folder != folder) return std::nullopt;
    b.folderId = plan.id();
    // The program writes 0 or 1; any other value is not its journal, and
    // written again it would not read back the same.
    const std::uint32_t kept = plan.u32();
    if (kept > 1) return std::nullopt;
    b.inodesKept = kept == 1;
    // The count is checked before memory is reserved for it. A pair takes two 4-byte lengths and a
    // 64-byte id, so 720 bytes left allow at most 10 pairs.
    const std::uint64_t n = plan.u64();
    // Each pair takes this many bytes at least.
    if (!plan.ok() || n > plan.left() / (8 + idSize)) return std::nullopt;
    b.oldNames.reserve(n);
    b.newNames.reserve(n);
    b.files.reserve(n);
    for (std::uint64_t k = 0; k < n && plan.ok(); ++k) {
        b.oldNames.emplace_back(plan.text());
        b.newNames.emplace_back(plan.text());
    }
    for (std::uint64_t k = 0; k < n && plan.ok(); ++k)
        b.files.push_back(plan.id());
    // Bytes left over inside the plan are refused as well: the size has to match the content
    // exactly.
    if (!plan.ok() || !plan.atEnd()) return std::nullopt;
    b.moved.assign(b.size(), FileId{});
    b.prints.assign(b.size(), 0);
    // Until records say otherwise, every pair may have moved and none is undone.
    b.pairsRun = b.size();
    b.undoneFrom = b.size();
    // The records after it; the first one cut short or damaged ends them.
    while (r.left() >= recordHead + 8) {
        const std::string_view head = r.bytes(recordHead);
        Reader h(head);
        const std::uint32_t kind = h.u32();
        const std::uint32_t length = h.u32();
        // length is at most 256 after the first test, so adding 8 can't overflow.
        if (length > recordLimit || r.left() < length + 8) break;
        const std::string_view content = r.bytes(length);
        const std::uint64_t recorded = r.u64();
        if (recorded != checksum(bytes.substr(static_cast<size_t>(head.data() - bytes.data()),
                                              recordHead + length),
                                 sum))
            break;
        Reader c(content);
        if (kind == endRecord && length == 8) {
            b.ended = true;
            // Clamped to the batch, so that pairsRun can serve as a bound for its pairs.
            b.pairsRun = static_cast<size_t>(std::min<std::uint64_t>(c.u64(), b.size()));
        } else if (kind == undoneRecord && length == 8) {
            b.undoneFrom = std::min(
                b.undoneFrom, static_cast<size_t>(std::min<std::uint64_t>(c.u64(), b.size())));
        } else if (kind == movedRecord && length == 8 + idSize) {
            const std::uint64_t k = c.u64();
            const FileId id = c.id();
            // A pair number outside the batch is passed over, and the records after it are still
            // read.
            if (k < b.size()) b.moved[static_cast<size_t>(k)] = id;
        } else if (kind == printRecord && length == 16) {
            const std::uint64_t k = c.u64();
            const std::uint64_t print = c.u64();
            if (k < b.size()) b.prints[static_cast<size_t>(k)] = print;
        } else if (kind == undoRecord && length == 0) {
            b.undoStarted = true;
        }
    }
    return b;
}

// The name is the path's hash as 16 hex digits, filled from the last digit backwards, so a hash of
// 0xab ends in "00ab". Two paths can share a hash; the folder stored in the plan tells them apart
// when DecodeJournal is given one.
std::string JournalName(std::string_view folder) {
    static const char digits[] = "0123456789abcdef";
    std::uint64_t h = fnv1a(folder);
    std::string out(16, '0');
    for (size_t i = 16; i-- > 0; h >>= 4)
        out[i] = digits[h & 0xf];
    return out + ".journal";
}

} // namespace quill::naming
