// The undo journal of a batch of 100,000 files: what keeping it costs beside
// RenameFiles (the files looked up, the journal written and synced, before
// the first move; goal: at most 5 % of the rename) and what taking it back
// costs beside the rename itself (goal: at most 1.1 times). On tmpfs
// (/dev/shm) and on the disk ($TMPDIR, else /var/tmp, else the current
// directory), the journal beside the files.
//
//   bench_undo [files] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "naming/rename.h"
#include "naming/undo_keeper.h"
#include "platform/errors.h"
#include "platform/progress.h"
#include "tests/support/disk.h"

namespace {

using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

using quill::bench::fail;

template <typename F> double seconds(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void runIn(const std::string& parent, const char* label, size_t files, int rounds) {
    const std::string path = parent + "/quill-bench-undo-" + std::to_string(files);
    const std::string state = parent + "/quill-bench-undo-state";
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::remove_all(state, ec);
    if (!quill::testing::makeFolder(path)) fail("mkdir " + path);
    const Names a = quill::bench::batchNames("a", files);
    const Names b = quill::bench::batchNames("b", files);
    std::printf("making %zu files in %s\n", files, path.c_str());
    std::fflush(stdout);
    for (const auto& name : a)
        if (!quill::testing::makeNewFile(path + "/" + name, {})) fail("create " + name);
    // The journal on the same file system as the files.
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::string home = quill::testing::currentDir();
    if (!quill::testing::enterFolder(path)) fail("chdir " + path);
    const quill::testing::OpenFolder dir(".");

    quill::naming::UndoKeeper keeper(quill::testing::currentDir());
    std::vector<double> journal, rename, undo, whole;
    bool journaled = true;
    for (int r = 0; r <= rounds; ++r) {
        dir.syncFileSystem();
        // The journal as the batch writes it before its first move, then the
        // whole batch with its journal, beside RenameFiles alone.
        const double j = seconds([&] { keeper.beforeRename(a, b); });
        journaled = journaled && keeper.journaled();
        quill::platform::Progress progress;
        const double n = seconds([&] { quill::naming::RenameFiles(a, b, &progress); });
        keeper.afterRename(progress.done());
        keeper.undo();
        dir.syncFileSystem();
        const double w = seconds([&] {
            if (keeper.renameBatch(a, b).failure) fail("the batch failed");
        });
        whole.push_back(w);
        dir.syncFileSystem();
        const double u = seconds([&] { keeper.undo(); });
        if (keeper.canUndo()) fail("the undo left files behind");
        // The first round warms the caches.
        if (r == 0) {
            whole.clear();
            continue;
        }
        journal.push_back(j);
        rename.push_back(n);
        undo.push_back(u);
    }
    if (!journaled) fail("the journal could not be written in " + state);
    const double j = quill::bench::median(journal), n = quill::bench::median(rename),
                 u = quill::bench::median(undo), w = quill::bench::median(whole);
    std::printf("%-6s %s\n  journal   %8.1f ms\n  rename    %8.1f ms\n  batch     %8.1f ms\n"
                "  undo      %8.1f ms\n",
                label, path.c_str(), j * 1e3, n * 1e3, w * 1e3, u * 1e3);
    const std::string count = quill::bench::grouped(files) + " files, " + label;
    quill::bench::printFigureRow("Journal beside RenameFiles, " + count, 100 * j / n, "%", 5);
    quill::bench::printRatioRow("Batch with its journal beside RenameFiles, " + count, w * 1e3,
                                n * 1e3, 1.1);
    quill::bench::printRatioRow("Undo beside RenameFiles, " + count, u * 1e3, n * 1e3, 1.1);

    if (!quill::testing::enterFolder(home)) fail("chdir back");
    std::filesystem::remove_all(path, ec);
    std::filesystem::remove_all(state, ec);
}

} // namespace

int main(int argc, char** argv) {
    const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("%zu files, median of %d rounds each\n", files, rounds);
    try {
        for (const auto& [place, label] : quill::bench::batchPlaces())
            runIn(place, label, files, rounds);
    } catch (const quill::Exception& e) {
        std::fprintf(stderr, "bench_undo: %s\n", e.what());
        return 1;
    }
    return 0;
}
