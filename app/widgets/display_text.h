#pragma once
// Bytes of a name or template line as the text a widget shows, and back: the
// lossless mapping of platform/display_text.h on QString. Text of bytes 1 to
// 127 other than CR and LF (most names) takes a shorter way.
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace quill::app {

QString DisplayText(std::string_view bytes);
void AppendDisplayText(QString& out, std::string_view bytes);

// The bytes a shown text stands for.
std::string BytesOfDisplay(QStringView text);

} // namespace quill::app
