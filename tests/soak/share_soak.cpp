// quill_share_soak: the rename command in batches on a share whose server is
// killed at random moments (scripts/sshfs-kill-loop.sh and
// scripts/smbnetfs-kill-loop.sh kill it), checking on the server's own folder
// after every batch that no file was lost.
//
//   quill_share_soak MOUNT SERVER STOPFILE [files] [undo]
//
// STOPFILE.phase says what runs: "batch", "undo" or "check" (the server's
// folder read).
// With "undo", each batch runs with its journal as the window runs it, and
// is undone after it; an undo the kill stopped is taken up again, from a
// fresh start of the journal, until nothing is left to undo (after three
// refusals in a row the next batch comes).
// MOUNT is the share as the program sees it (an sshfs mount), SERVER the
// same folder on the server's side (read directly: the truth). The files
// are renamed back and forth between two sets of names until STOPFILE
// exists. A file found under both names (the share failed after doing a
// step, the error was shown) is counted and its new name removed through the
// share, as a user would, so that the next batch can run. A batch that
// stops is told with its pair and what the server and the mount show under
// both names, then and 1.5 s later; the summary counts what the stops left.
// Exits 1 when a file was lost or another appeared.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "naming/rename.h"
#include "naming/undo_keeper.h"
#include "platform/errors.h"
#include "tests/support/disk.h"

using quill::testing::folderEntries;

namespace {

std::string nameOf(size_t i, int set) {
    return "scan_" + std::to_string(i) + (set ? "_b" : "_a") + ".jpg";
}
std::string contentOf(size_t i) {
    return "page " + std::to_string(i);
}

// A stopped batch: the pair it stopped at, and what the server and the
// mount show under both of its names, then and a little later (a share's
// client may hold a name for a moment).
// What the stops left at their pair, by the server: counted for the summary.
std::map<std::string, long> stopsLeft;

void tellStop(long batch, size_t k, const std::vector<std::string>& oldNames,
              const std::vector<std::string>& newNames, const char* message,
              const std::string& mount, const std::string& server) {
    if (k >= oldNames.size()) return;
    const std::string &from = oldNames[k], &to = newNames[k];
    const bool atOld = quill::testing::entryShown(server + "/" + from) != "<gone>";
    const bool atNew = quill::testing::entryShown(server + "/" + to) != "<gone>";
    ++stopsLeft[atOld && atNew ? "under both names"
                : atNew        ? "moved (new name only)"
                : atOld        ? "not moved (old name only)"
                               : "under neither name"];
    const auto shown = [&](const char* when) {
        std::printf("batch %ld: stopped at pair %zu (%s -> %s) with \"%s\"; %s: server %s / %s, "
                    "mount %s / %s\n",
                    batch, k, from.c_str(), to.c_str(), message, when,
                    quill::testing::entryShown(server + "/" + from).c_str(),
                    quill::testing::entryShown(server + "/" + to).c_str(),
                    quill::testing::entryShown(mount + "/" + from).c_str(),
                    quill::testing::entryShown(mount + "/" + to).c_str());
    };
    shown("then");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    shown("1.5 s later");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MOUNT SERVER STOPFILE [files]\n", argv[0]);
        return 2;
    }
    // Line by line, so that a run cut short still shows what it met.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mount = argv[1], server = argv[2], stop = argv[3];
    const size_t files = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 40;
    const bool undo = argc > 5 && std::string(argv[5]) == "undo";
    long undos = 0, undosDone = 0, undosStopped = 0, undoRefusedInRow = 0;
    for (const auto& [name, shown] : folderEntries(server))
        quill::testing::removeEntry(server + "/" + name);
    for (size_t i = 0; i < files; ++i)
        if (!quill::testing::writeFile(server + "/" + nameOf(i, 0), contentOf(i))) {
            std::fprintf(stderr, "cannot write into %s\n", server.c_str());
            return 2;
        }
    std::map<std::string, size_t> byContent;
    for (size_t i = 0; i < files; ++i)
        byContent["=" + contentOf(i)] = i;

    long batches = 0, done = 0, failed = 0, doubled = 0, lost = 0, strangers = 0;
    std::map<std::string, long> errors;
    std::vector<std::string> lastWanted(files);
    const auto start = std::chrono::steady_clock::now();
    // What runs now, for the killer to count its kills by.
    const auto phase = [&](const char* what) { quill::testing::writeFile(stop + ".phase", what); };
    while (quill::testing::entryShown(stop) == "<gone>") {
        phase("check");
        // Where every file is now, by the server: its current name.
        std::vector<std::string> current(files), wanted(files);
        std::vector<int> seen(files, 0);
        for (const auto& [name, shown] : folderEntries(server)) {
            const auto it = byContent.find(shown);
            if (it == byContent.end()) {
                ++strangers;
                std::printf("batch %ld: a file that was not there: %s%s\n", batches, name.c_str(),
                            shown.c_str());
                quill::testing::removeEntry(server + "/" + name);
                continue;
            }
            const size_t i = it->second;
            if (++seen[i] == 2) {
                // Under both names: the error was shown; the new name goes.
                ++doubled;
                const bool isNew = name == lastWanted[i];
                // Through the share, as the user would: its caches learn of it.
                quill::testing::removeEntry(mount + "/" + (isNew ? name : current[i]));
                if (!isNew) current[i] = name;
                continue;
            }
            current[i] = name;
        }
        for (size_t i = 0; i < files; ++i)
            if (seen[i] == 0) {
                ++lost;
                std::printf("batch %ld: LOST %s\n", batches, contentOf(i).c_str());
                quill::testing::writeFile(server + "/" + nameOf(i, 0), contentOf(i));
                current[i] = nameOf(i, 0);
            }
        for (size_t i = 0; i < files; ++i)
            wanted[i] = nameOf(i, current[i] == nameOf(i, 0) ? 1 : 0);
        lastWanted = wanted;
        ++batches;
        const std::string home = quill::testing::currentDir();
        if (!quill::testing::enterFolder(mount)) {
            ++failed;
            ++errors["cannot enter the mount"];
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (!undo) {
            phase("batch");
            size_t renamed = 0;
            try {
                quill::naming::RenameFiles(current, wanted, nullptr,
                                           [&](size_t k) { renamed = k + 1; });
                ++done;
            } catch (const quill::Exception& e) {
                ++failed;
                ++errors[e.what()];
                tellStop(batches, renamed, current, wanted, e.what(), mount, server);
            }
        } else {
            quill::naming::UndoKeeper keeper(mount);
            keeper.load();
            if (keeper.canUndo() && undoRefusedInRow < 3) {
                ++undos;
                // Its batch's names are not this one's.
                --batches;
                phase("undo");
                try {
                    keeper.undo();
                    ++undosDone;
                    undoRefusedInRow = 0;
                } catch (const quill::Exception& e) {
                    ++undosStopped;
                    ++undoRefusedInRow;
                    ++errors[std::string("undo: ") + e.what()];
                }
            } else {
                undoRefusedInRow = 0;
                phase("batch");
                const quill::naming::BatchOutcome outcome = keeper.renameBatch(current, wanted);
                if (!outcome.failure) {
                    ++done;
                } else {
                    ++failed;
                    try {
                        std::rethrow_exception(outcome.failure);
                    } catch (const quill::Exception& e) {
                        ++errors[e.what()];
                        tellStop(batches, outcome.renamed, current, wanted, e.what(), mount,
                                 server);
                    }
                }
            }
        }
        quill::testing::enterFolder(home);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld batches of %zu files in %.0f s: %ld done, %ld stopped by an error\n", batches,
                files, seconds, done, failed);
    if (undo)
        std::printf("undos: %ld, %ld done, %ld stopped by an error\n", undos, undosDone,
                    undosStopped);
    for (const auto& [message, n] : errors)
        std::printf("  %5ld x %s\n", n, message.c_str());
    for (const auto& [left, n] : stopsLeft)
        std::printf("  stopped, its file %s: %ld\n", left.c_str(), n);
    std::printf("files under both names (error shown): %ld\nfiles lost: %ld\nfiles that were not "
                "there before: %ld\n",
                doubled, lost, strangers);
    return lost == 0 && strangers == 0 ? 0 : 1;
}
