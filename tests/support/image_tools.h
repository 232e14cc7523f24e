#pragma once
// The system tools the test images are made with: found in the admin's
// folders too (mkfs, losetup live in sbin), run to the end.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <string>

namespace quill::testing {

// The tool's full path, or empty when it is not installed.
inline QString tool(const char* name) {
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// True when the program ran and ended with 0.
inline bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The loop device now backing the image, or empty when none could be had.
inline std::string attachLoop(const std::string& image) {
    const QString losetup = tool("losetup");
    if (losetup.isEmpty()) return {};
    QProcess loop;
    loop.start(losetup, {"-f", "--show", QFile::decodeName(image.c_str())});
    if (!loop.waitForFinished(30000) || loop.exitStatus() != QProcess::NormalExit ||
        loop.exitCode() != 0)
        return {};
    return loop.readAllStandardOutput().trimmed().toStdString();
}

inline void detachLoop(const std::string& device) {
    if (!device.empty()) runTool(tool("losetup"), {"-d", QString::fromStdString(device)});
}

} // namespace quill::testing
