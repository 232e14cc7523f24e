#pragma once
// Shared by the test programs: byte strings in QtTest tables and messages.
#include <QByteArray>
#include <QMetaType>
#include <QTest>
#include <string>
#include <vector>

#include "platform/testing/disk.h"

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
#define QUILL_SKIP_OR_FAIL(why)                                                                    \
    do {                                                                                           \
        if (qgetenv("CI") == "true" && quill::testing::runningAsRoot()) QFAIL(qPrintable(why));    \
        QSKIP(qPrintable(why));                                                                    \
    } while (0)
