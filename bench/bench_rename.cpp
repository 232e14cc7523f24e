// RenameFiles over 100,000 files against the bare system call: a loop of
// renameat2(RENAME_NOREPLACE) on a directory descriptor. Both rename the same
// files back and forth between two sets of names, taking turns, on tmpfs
// (/dev/shm) and on the disk ($TMPDIR, else /var/tmp, else the current
// directory; give TMPDIR a folder on the disk to be measured).
//
//   bench_rename [files] [rounds]
//
// The files are made once, in quill-bench-rename-<files> there, and kept:
// later runs go on renaming them back and forth from whichever set of names
// they were left with.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "naming/rename.h"
#include "platform/errors.h"
#include "platform/move_file.h"
#include "tests/support/disk.h"

namespace {

using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

// What failed, with the system's word for it.
[[noreturn]] void fail(const std::string& what) {
    quill::bench::fail(what + ": " + std::strerror(errno));
}

double viaRenameFiles(const Names& from, const Names& to) {
    const auto start = Clock::now();
    quill::naming::RenameFiles(from, to);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double viaSystemCall(const quill::testing::OpenFolder& dir, const Names& from, const Names& to) {
    const auto start = Clock::now();
    if (const std::string failed = dir.renameAllNoReplace(from, to); !failed.empty())
        fail("renameat2 " + failed);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The one sync of the folder RenameFiles ends with, alone: what durability
// costs beside the renames themselves.
double folderSync() {
    const auto start = Clock::now();
    if (quill::platform::fileMover().syncFolder() != 0) fail("fsync of the folder");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

using quill::bench::median;

// The file system a folder is on, by its magic number.
std::string fileSystemOf(const std::string& path) {
    const unsigned long magic = quill::testing::fileSystemMagic(path);
    switch (magic) {
    case 0:
        return "?";
    case quill::testing::tmpfsMagic:
        return "tmpfs";
    case 0xEF53:
        return "ext4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x794C7630:
        return "overlayfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "fs 0x%lx", magic);
        return hex;
    }
    }
}

// Which set of names the folder holds: 'a' or 'b' when it holds exactly one
// of them and nothing else, 0 otherwise.
char namesHeld(const std::string& path, size_t files) {
    size_t a = 0, b = 0, other = 0;
    for (const std::string& name : quill::testing::folderNames(path)) {
        const bool set = name.size() > 1 && name[1] == '_';
        if (set && name[0] == 'a')
            ++a;
        else if (set && name[0] == 'b')
            ++b;
        else
            ++other;
    }
    return other != 0 ? 0 : a == files && b == 0 ? 'a' : b == files && a == 0 ? 'b' : 0;
}

void runIn(const std::string& parent, const char* label, size_t files, int rounds) {
    const std::string path = parent + "/quill-bench-rename-" + std::to_string(files);
    const Names a = quill::bench::batchNames("a", files);
    const Names b = quill::bench::batchNames("b", files);
    char held = namesHeld(path, files);
    if (held == 0) {
        // New, or left half renamed by a run that was stopped: start afresh.
        std::printf("making %zu files in %s\n", files, path.c_str());
        std::fflush(stdout);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (ec) fail("remove " + path);
        if (!quill::testing::makeFolder(path)) fail("mkdir " + path);
        for (const auto& name : a)
            if (!quill::testing::makeNewFile(path + "/" + name, {})) fail("create " + name);
        held = 'a';
    }
    const std::string home = quill::testing::currentDir();
    if (home.empty()) fail("getcwd");
    if (!quill::testing::enterFolder(path)) fail("chdir " + path);
    const quill::testing::OpenFolder dir(".");
    if (!dir.isOpen()) fail("open " + path);

    // Warm both ways once (directory blocks, dentry cache), then take turns;
    // who goes first alternates so neither always meets the same state. Each
    // batch starts with the earlier batches' changes written out, so that the
    // journal's write-back falls on neither side by chance.
    bool atA = held == 'a';
    viaRenameFiles(atA ? a : b, atA ? b : a);
    viaSystemCall(dir, atA ? b : a, atA ? a : b);
    dir.syncFileSystem();
    std::vector<double> ours, bare, syncs;
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            const Names& from = atA ? a : b;
            const Names& to = atA ? b : a;
            dir.syncFileSystem();
            if ((turn == 0) == (r % 2 == 0))
                ours.push_back(viaRenameFiles(from, to));
            else {
                bare.push_back(viaSystemCall(dir, from, to));
                syncs.push_back(folderSync());
            }
            atA = !atA;
        }
    }

    const double o = median(ours), s = median(bare), y = median(syncs);
    const std::string fs = fileSystemOf(path);
    std::printf("%-6s %s (%s)\n  RenameFiles      %8.1f ms  (%6.0f ns/file, with its folder sync)\n"
                "  renameat2 loop   %8.1f ms  (%6.0f ns/file)\n  ratio            %8.3f\n"
                "  folder sync      %8.1f ms  (%5.1f %% of the loop)\n",
                label, path.c_str(), fs.c_str(), o * 1e3, o * 1e9 / double(files), s * 1e3,
                s * 1e9 / double(files), o / s, y * 1e3, 100 * y / s);
    const std::string where = fs == label ? fs : label + std::string(" (") + fs + ")";
    const std::string row = "RenameFiles, " + quill::bench::grouped(files) + " files, " + where;
    quill::bench::printRatioRow(row, o * 1e3, s * 1e3, 1.1);
    // The rename's row with its last word changed: "folder sync after 100,000 renames, ...".
    std::string syncRow = row;
    syncRow.replace(0, std::strlen("RenameFiles, "), "folder sync after ");
    syncRow.replace(syncRow.find(" files, "), std::strlen(" files, "), " renames, ");
    quill::bench::printRatioRow(syncRow, y * 1e3, s * 1e3, 0.05);

    if (!quill::testing::enterFolder(home)) fail("chdir back");
}

} // namespace

int main(int argc, char** argv) {
    const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    std::printf("%zu files, median of %d rounds each\n", files, rounds);
    try {
        for (const auto& [place, label] : quill::bench::batchPlaces())
            runIn(place, label, files, rounds);
    } catch (const quill::Exception& e) {
        std::fprintf(stderr, "bench_rename: %s\n", e.what());
        return 1;
    }
    return 0;
}
