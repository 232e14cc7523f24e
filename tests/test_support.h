#pragma once
// Shared by the test programs: byte strings in QtTest tables and messages.
#include <QByteArray>
#include <QMetaType>
#include <QTest>
#include <string>
#include <vector>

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
