#pragma once
// The journal of a batch, the file the undo is read from: the plan
// (naming/batch_plan.h) under one checksum, then records of how the batch
// and its undo went, each under a checksum of its own seeded by the plan's,
// so that a record cannot be taken from another journal. Versioned; a file
// that is not one, or whose plan is damaged, reads as nothing. Reading stops
// at the first record that is cut short or damaged: what follows it is
// ignored, so a batch whose end record is damaged reads as a killed batch,
// whose names tell how far it got.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "naming/batch_plan.h"

namespace quill::naming {

// The whole journal of a batch as it stands. Sets the batch's planChecksum.
std::string EncodeJournal(Batch& batch);
// The journal of a batch being planned, made while its files are looked up:
// the start (the header, the folder and the names) at once, then the files
// as they come, each piece checksummed while it is still in the cache.
class JournalMaker {
public:
    // The batch's names are known, its files not yet.
    explicit JournalMaker(const Batch& batch);
    // The files of the pairs [from, to), the pairs before `from` added.
    void addFiles(const std::vector<FileId>& files, size_t from, size_t to);
    // The whole journal of the batch as it stands; sets its planChecksum.
    // With `filesChanged` (the plan put an earlier pair's file in place of
    // one looked up), or files missing, its files are encoded again.
    std::string finish(Batch& batch, bool filesChanged);
    // The bytes made since the last call (from the start on), which stay
    // the journal's first bytes unless finish encodes the files again.
    std::string_view takeMade();
    size_t made() const { return out_.size() - handed_; }
    // After finish: whether the bytes taken are still the journal's first.
    bool takenKept() const { return takenKept_; }
    size_t taken() const { return handed_; }

private:
    std::string out_;
    // The checksum of the start's whole eight-byte words, and of those up
    // to `summed_` bytes.
    std::uint64_t startSum_ = 0, sum_ = 0;
    size_t startSummed_ = 0, summed_ = 0;
    // Where the files begin, and how many pairs' files are there.
    size_t filesAt_ = 0, added_ = 0;
    size_t handed_ = 0;
    bool takenKept_ = true;
};

// Records to append to the batch's journal.
// The batch ended having run `pairsRun` pairs.
std::string EncodeEnd(const Batch& batch, size_t pairsRun);
// Pair k moved its file, which was then `file` under its new name.
std::string EncodeMoved(const Batch& batch, size_t k, const FileId& file);
// Pair k's file, under its old name right before the pair moves it, has
// the content print `print` (platform::contentPrint): where a rename gives
// the file new times, what tells it until its move is recorded.
std::string EncodePrint(const Batch& batch, size_t k, std::uint64_t print);
// An undo of the batch begins.
std::string EncodeUndoStarted(const Batch& batch);
// The undo got back to pair `undoneFrom`.
std::string EncodeUndone(const Batch& batch, size_t undoneFrom);

// The batch a journal holds; none when it is not one, its plan is damaged,
// or it is of another folder than `folder` (empty: any).
std::optional<Batch> DecodeJournal(std::string_view bytes, std::string_view folder = {});
// The folder a journal is of, read from its first bytes without checking
// the rest; none when they are not a journal's.
std::optional<std::string> JournalFolder(std::string_view start);

// The journal's file name for a folder: a hash of the path's bytes.
std::string JournalName(std::string_view folder);

} // namespace quill::naming
