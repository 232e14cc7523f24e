#pragma once
// What the marks draw over Memo1 besides the marked lines: the red frame of
// files without a line, and the strip at the foot of the box with the grey
// frame of a preview made for other files.
#include <QColor>
#include <QString>
#include <QWidget>

#include "app/widgets/memo.h"

namespace quill::app {

// The object name of the red frame drawn round Memo1 when files have no line.
inline constexpr const char* missingLinesFrameName = "Memo1MissingLines";
// The object name of the grey sign of a preview made for other files.
inline constexpr const char* outOfDateSignName = "Memo1OutOfDate";

// Drawn over the box; takes no input and no focus.
class Overlay : public QWidget {
public:
    Overlay(QWidget* memo, const char* name);

protected:
    QColor base() const;
    QColor text() const;
    void drawFrame(QPainter& p, const QColor& colour);
};

// Red on light and dark bases alike.
class MissingLinesFrame : public Overlay {
public:
    explicit MissingLinesFrame(QWidget* memo) : Overlay(memo, missingLinesFrameName) {}

protected:
    void paintEvent(QPaintEvent*) override;
};

// Grey, halfway between the box's text and its background, so it shows on
// any theme and reads as no alarm; its line takes a strip of its own at the
// foot of the box, below the last row of text.
class OutOfDateSign : public Overlay {
public:
    // What it says is its property "message" too.
    explicit OutOfDateSign(TMemo* memo);

    // Two lines at least, more when the text needs them at the box's width.
    int stripHeight() const;
    // The strip with this text, and the frame (and the hint) with it when
    // asked; an empty text hides both.
    void setShown(const QString& text, bool framed);
    void setHint(const QString& hint);
    // The hint goes with the out-of-date sign only.
    QString message() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TMemo* memo_;
    QString text_;
    bool framed_ = false;
    QString hint_;
};

} // namespace quill::app
