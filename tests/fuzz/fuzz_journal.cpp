// The journal's reader on any bytes: it never fails nor reads past them, and
// what it takes for a journal is one, whole: written again it reads back the
// same batch, with the same folder at its start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "naming/journal.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quill;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<naming::Batch> b = naming::DecodeJournal(bytes);
    if (!b) return 0;
    FUZZ_CHECK(b->oldNames.size() == b->size() && b->newNames.size() == b->size() &&
               b->files.size() == b->size() && b->moved.size() == b->size());
    FUZZ_CHECK(b->pairsRun <= b->size() && b->undoneFrom <= b->size());
    FUZZ_CHECK(naming::DecodeJournal(bytes, b->folder).has_value());
    FUZZ_CHECK(naming::JournalFolder(bytes) == b->folder);

    naming::Batch copy = *b;
    const std::string again = naming::EncodeJournal(copy);
    FUZZ_CHECK(copy.planChecksum == b->planChecksum);
    const std::optional<naming::Batch> c = naming::DecodeJournal(again);
    FUZZ_CHECK(c.has_value());
    FUZZ_CHECK(c->folder == b->folder && c->folderId == b->folderId && c->time == b->time);
    FUZZ_CHECK(c->oldNames == b->oldNames && c->newNames == b->newNames && c->files == b->files &&
               c->prints == b->prints && c->moved == b->moved && c->inodesKept == b->inodesKept);
    FUZZ_CHECK(c->ended == b->ended && c->pairsRun == b->pairsRun &&
               c->undoneFrom == b->undoneFrom && c->undoStarted == b->undoStarted);
    return 0;
}
