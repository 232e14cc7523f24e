/*
 * Draws the frames and the message strip that lie over the preview box. The overlays are children
 * of the memo and cover its whole rectangle; the strip is painted below the viewport, in a bottom
 * margin that OutOfDateSign reserves on the memo. stripHeight serves both the margin and the
 * painting, so a change of text or hint while the sign is up sets the margin again and repaints.
 */
#include "app/preview/overlays.h"

#include <QPainter>
#include <algorithm>
#include <initializer_list>

#include "app/desktop/readable_text.h"

namespace quill::app {
namespace {

// Runs from a at t = 0 to b at t = 1: white towards black at 0.08 gives 0.92 in each channel, a
// faint tint.
QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The colour of the candidates that stands out most on `background`.
QColor clearestOn(const QColor& background, std::initializer_list<QColor> candidates) {
    QColor best;
    double bestRatio = 0;
    for (const QColor& c : candidates)
        if (const double r = ContrastRatio(c, background); r > bestRatio) {
            best = c;
            bestRatio = r;
        }
    return best;
}

} // namespace

Overlay::Overlay(QWidget* memo, const char* name) : QWidget(memo) {
    setObjectName(QString::fromLatin1(name));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Fits the memo's present size only; PreviewMarks sets the geometry again when the memo is
    // resized.
    setGeometry(memo->rect());
    hide();
}

QColor Overlay::base() const {
    return parentWidget()->palette().color(QPalette::Base);
}

QColor Overlay::text() const {
    return parentWidget()->palette().color(QPalette::Text);
}

void Overlay::drawFrame(QPainter& p, const QColor& colour) {
    QPen pen(colour);
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // The 2-pixel pen is centred on its path, so an inset of 1 keeps the full width inside the
    // widget.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void MissingLinesFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(p, clearestOn(base(), {QColor(220, 0, 0), QColor(255, 96, 96)}));
}

OutOfDateSign::OutOfDateSign(TMemo* memo) : Overlay(memo, outOfDateSignName), memo_(memo) {
    setProperty("message", message());
}

int OutOfDateSign::stripHeight() const {
    // The 8 is paintEvent's 4-pixel padding on both sides, and the 6 below its 3 pixels above and
    // under the text; these must change together. With a line spacing of 16, a one-line message
    // gets 2 * 16 + 6 = 38.
    const QRect room(0, 0, memo_->contentsRect().width() - 8, 10000);
    const int needed = fontMetrics().boundingRect(room, Qt::TextWordWrap, message()).height();
    return std::max(2 * fontMetrics().lineSpacing(), needed) + 6;
}

void OutOfDateSign::setShown(const QString& text, bool framed) {
    if (text != text_ || framed != framed_) {
        text_ = text;
        framed_ = framed;
        setProperty("message", message());
        if (!isHidden() && !text.isEmpty()) memo_->setBottomMargin(stripHeight());
        update();
    }
    const bool shown = !text.isEmpty();
    // isHidden() tells the sign's own state even before the window is on screen, when isVisible()
    // would still be false.
    if (shown == !isHidden()) return;
    memo_->setBottomMargin(shown ? stripHeight() : 0);
    setVisible(shown);
}

void OutOfDateSign::setHint(const QString& hint) {
    if (hint == hint_) return;
    hint_ = hint;
    setProperty("message", message());
    if (!isHidden()) memo_->setBottomMargin(stripHeight());
    update();
}

QString OutOfDateSign::message() const {
    return hint_.isEmpty() || !framed_ ? text_ : text_ + QLatin1Char('\n') + hint_;
}

void OutOfDateSign::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor grey = blend(base(), text(), 0.5);
    // Across the box's whole inside, under the rows' side margins too.
    const QRect inside = memo_->contentsRect();
    const QRect strip(inside.left(), memo_->viewport()->geometry().bottom() + 1, inside.width(),
                      stripHeight());
    p.fillRect(strip, blend(base(), text(), 0.08));
    p.setPen(grey);
    p.drawLine(strip.topLeft(), strip.topRight());
    p.setPen(text());
    p.drawText(strip.adjusted(4, 3, -4, -3), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               message());
    // Drawn last, so the frame lies over the strip's edges.
    if (framed_) drawFrame(p, grey);
}

} // namespace quill::app
