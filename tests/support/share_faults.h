#pragma once
// The fault tables of the rename and its undo on a share (the passthrough
// file system, tests/support/fuse_mount.h): the ways of moving, the steps a
// move is made of, the errors a share answers, the batch moved, and what a
// failed check says.
#include <QString>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/fuse_mount.h"

namespace quill::testing {

// Each ShareWay's name, for the rows of a test.
inline constexpr const char* shareWayNames[] = {"no-replace rename", "link and unlink",
                                                "check, then rename", "case only"};

// The steps of a move as the share sees them: "getattr" is every lookup,
// "fsyncdir" the folder's sync, "readdir" the reading back after a case-only
// move.
inline constexpr const char* shareSteps[] = {"renameat2", "link",     "unlink",  "rename",
                                             "getattr",   "fsyncdir", "readdir", "opendir"};

// The errors of a share that went away, answered in turn by the fault's
// position.
inline constexpr int shareAnswers[] = {EIO, ENOTCONN, ETIMEDOUT};

// The batch of four scans the fault tables move: to names of another case
// only where the share folds case.
struct ShareBatch {
    std::vector<std::string> from, to, contents;
};

inline ShareBatch shareBatch(int way) {
    ShareBatch b;
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        b.from.push_back("scan_" + n + ".jpg");
        b.to.push_back(way == caseOnly ? "SCAN_" + n + ".JPG" : "k00" + n + "_1.jpg");
        b.contents.push_back("page " + n);
    }
    return b;
}

// What a check of the folder found wrong with the fault at the n-th `step`,
// and the error shown.
inline QString faultAt(const std::string& wrong, int n, const QString& step,
                       const std::string& error) {
    return QString("%1 at the %2th %3 (error \"%4\")")
        .arg(QString::fromStdString(wrong))
        .arg(n)
        .arg(step)
        .arg(QString::fromStdString(error));
}

} // namespace quill::testing
