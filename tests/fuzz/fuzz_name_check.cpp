// The rename command's check of a new name, and that RenameFiles applies it
// before anything reaches the system: a fake mover records what does.
//
// Input layout: byte 0 bit 0 makes the old name equal to the new one (the
// rename-to-itself path); the rest is the new name, any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "naming/rename.h"
#include "platform/errors.h"
#include "platform/move_file.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quill;

namespace {

struct Call {
    bool move; // moveFile, else probeFile
    std::string from, to;
};

class RecordingMover final : public platform::FileMover {
public:
    std::vector<Call> calls;
    int moveFile(const std::string& from, const std::string& to) override {
        calls.push_back({true, from, to});
        return 0;
    }
    int probeFile(const std::string& name) override {
        calls.push_back({false, name, {}});
        return 0;
    }
};

// A bare name of the folder: not empty, not the folder itself or its parent,
// no path separator, no zero byte.
bool refused(std::string_view name) {
    return name.empty() || name == "." || name == ".." ||
           name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos;
}

// RenameFiles over the pairs; the error number it stops with, 0 if none.
int rename(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames) {
    try {
        naming::RenameFiles(oldNames, newNames);
    } catch (const EInOutError& e) {
        FUZZ_CHECK(std::string(e.what()) == ioErrorMessage(e.code()));
        return e.code();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string newName(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string oldName = (data[0] & 1) ? newName : std::string("a_12_b_3.jpg");
    const bool bad = refused(newName);

    FUZZ_CHECK(naming::checkNewName(newName) == (bad ? winerr::pathNotFound : 0));
    FUZZ_CHECK(naming::isValidNewName(newName) == !bad);

    RecordingMover mover;
    const platform::ScopedFake<platform::FileMover> installed(mover);

    // A refused name never reaches the system; an accepted one does, unchanged.
    FUZZ_CHECK(rename({oldName}, {newName}) == (bad ? winerr::pathNotFound : 0));
    if (bad) {
        FUZZ_CHECK(mover.calls.empty());
    } else {
        FUZZ_CHECK(mover.calls.size() == 1);
        const Call& c = mover.calls[0];
        if (oldName == newName)
            FUZZ_CHECK(!c.move && c.from == oldName);
        else
            FUZZ_CHECK(c.move && c.from == oldName && c.to == newName);
    }

    // A file past the last preview line gets the empty name, which is refused
    // after the pairs before it went through.
    mover.calls.clear();
    FUZZ_CHECK(rename({oldName, "b.jpg"}, {newName}) == winerr::pathNotFound);
    FUZZ_CHECK(mover.calls.size() == (bad ? 0u : 1u));
    return 0;
}
