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
#include <optional>
#include <string>
#include <string_view>

#include "naming/batch_plan.h"

namespace quill::naming {

// The whole journal of a batch as it stands. Sets the batch's planChecksum.
std::string EncodeJournal(Batch& batch);
// The journal up to the files of the pairs (the header, the folder and the
// names), and the rest: PlanBatch writes the names while the files are
// still looked up. With `startSum`, the start's checksum is taken then too,
// and FinishJournal goes on from it.
std::string JournalStart(const Batch& batch, std::uint64_t* startSum = nullptr);
void FinishJournal(Batch& batch, std::string& journal, const std::uint64_t* startSum = nullptr);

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
