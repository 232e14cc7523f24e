// Round trips of the rename on a share: the operations per file that
// RenameFiles asks of the passthrough file system (tests/support/fuse_mount.h), on
// each way of moving, beside the plainest loop of the same moves on the same
// mount (renameat2 with RENAME_NOREPLACE; link, then unlink; look, then
// rename). Every operation of a share is a round trip to its server.
//
//   bench_share_ops [files]
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "naming/rename.h"
#include "platform/errors.h"
#include "tests/support/disk.h"
#include "tests/support/fuse_mount.h"

using quill::testing::FuseMount;
using Names = std::vector<std::string>;

namespace {

// The operations `moves` asks of the share, per file.
double perFile(FuseMount& share, size_t files, const std::function<void()>& moves) {
    const std::string home = quill::testing::currentDir();
    if (!quill::testing::enterFolder(share.path())) return -1;
    const unsigned long long before = share.total();
    moves();
    const unsigned long long after = share.total();
    quill::testing::enterFolder(home);
    return double(after - before) / double(files);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    struct Way {
        const char* name;
        bool noFlag, noLinks;
        std::function<void(const Names&, const Names&)> plain;
    };
    const Way ways[] = {
        {"RENAME_NOREPLACE", false, false,
         [](const Names& from, const Names& to) {
             quill::testing::OpenFolder(".").renameAllNoReplace(from, to);
         }},
        {"no RENAME_NOREPLACE", true, false,
         [](const Names& from, const Names& to) {
             for (size_t i = 0; i < from.size(); ++i)
                 if (quill::testing::makeHardLink(from[i], to[i]))
                     quill::testing::removeEntry(from[i]);
         }},
        {"no hard links either", true, true,
         [](const Names& from, const Names& to) {
             for (size_t i = 0; i < from.size(); ++i)
                 if (quill::testing::entryShown(to[i]) == "<gone>")
                     std::rename(from[i].c_str(), to[i].c_str());
         }},
    };
    for (const Way& way : ways) {
        FuseMount share;
        if (!share.missing().isEmpty()) {
            std::fprintf(stderr, "bench_share_ops: %s\n", qPrintable(share.missing()));
            return 1;
        }
        Names a, b;
        for (size_t i = 0; i < files; ++i) {
            a.push_back("scan_" + std::to_string(i) + ".jpg");
            b.push_back("k" + std::to_string(i) + "_1.jpg");
            if (!quill::testing::writeFile(share.source() + "/" + a.back(), "page")) return 1;
        }
        if (way.noFlag) share.fail("renameat2", 0, FuseMount::Before, EINVAL);
        if (way.noLinks) share.fail("link", 0, FuseMount::Before, EPERM);
        const double ours = perFile(share, files, [&] {
            try {
                quill::naming::RenameFiles(a, b);
            } catch (const quill::Exception& e) {
                std::fprintf(stderr, "bench_share_ops: %s\n", e.what());
                std::exit(1);
            }
        });
        const double plain = perFile(share, files, [&] { way.plain(b, a); });
        quill::bench::printRatioRow(std::string("operations per file, a share with ") + way.name,
                                    ours, plain, way.noLinks ? 0 : 1.1, "ops");
    }
    return 0;
}
