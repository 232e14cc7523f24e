#pragma once
// Shared by the test programs: byte strings in QtTest tables and messages, a
// skip that fails in CI, the current folder put back, strace as a fault
// injector.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMetaType>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/disk.h"

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace QTest {
template <> inline char* toString(const std::string& s) {
    return toString(QByteArray::fromStdString(s));
}
template <> inline char* toString(const std::vector<std::string>& v) {
    QByteArray out = "{";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += '"' + QByteArray::fromStdString(v[i]) + '"';
    }
    out += '}';
    return qstrdup(out.constData());
}
} // namespace QTest

// Skips the test with the reason where what it needs cannot be had. CI runs
// the tests as root with every package of `scripts/deps.sh --ci`, where that
// is a fault; run as any other user (as CI also does), what only root may
// have (a mount, a loop device, a child as another user) skips.
#define SKIP_OR_FAIL(why)                                                                          \
    do {                                                                                           \
        if (qgetenv("CI") == "true" && quill::testing::runningAsRoot()) QFAIL(qPrintable(why));    \
        QSKIP(qPrintable(why));                                                                    \
    } while (false)

namespace quill::testing {

// Makes `folder` current again as the scope ends, after `first` (closing the
// window that holds the folder open, say) and before `then` (unmounting what
// the test entered), so that a failed check leaves no test in another folder.
class FolderBack {
public:
    explicit FolderBack(std::string folder, std::function<void()> first = {},
                        std::function<void()> then = {})
        : folder_(std::move(folder)), first_(std::move(first)), then_(std::move(then)) {}
    explicit FolderBack(const QString& folder, std::function<void()> first = {},
                        std::function<void()> then = {})
        : FolderBack(QFile::encodeName(folder).toStdString(), std::move(first), std::move(then)) {}
    FolderBack(const FolderBack&) = delete;
    FolderBack& operator=(const FolderBack&) = delete;
    ~FolderBack() {
        if (first_) first_();
        enterFolder(folder_);
        if (then_) then_();
    }

private:
    std::string folder_;
    std::function<void()> first_, then_;
};

// Why strace cannot inject faults here (not installed, ptrace refused), or
// nothing when it can.
inline QString straceMissing() {
    if (QStandardPaths::findExecutable("strace").isEmpty()) return "strace is not installed";
    QProcess probe;
    probe.start("strace", {"-o", "/dev/null", "true"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return "ptrace is not permitted here";
    return {};
}

// Starts this test program again as `child`, under strace with `injection`
// (strace -e) and the environment `env`. With `path`, only the calls on that
// file count (strace -P): the sanitizers make calls of their own.
inline void startUnderStrace(QProcess& child, const QString& injection, QProcessEnvironment env,
                             const QString& path = {}) {
    // The leak checker needs ptrace itself, which strace holds.
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "detect_leaks=0");
    child.setProcessEnvironment(env);
    QStringList args = {"-f", "-o", "/dev/null"};
    if (!path.isEmpty()) args << "-P" << path;
    child.start("strace", args << "-e" << injection << QCoreApplication::applicationFilePath());
}

} // namespace quill::testing
