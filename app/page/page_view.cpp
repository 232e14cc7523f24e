/*
 * Shows either a page picture or a centred sentence in a scrollable viewport. The full page size,
 * the viewport size and the zoom settle the page's logical size; updateBars() turns that into
 * scroll ranges, and pageRect() turns the bar values back into a position for painting. A scaled
 * copy of the picture is kept between paints and dropped when the picture, zoom or viewport size
 * changes. Zooming and resizing emit boxChanged(), so that a picture of a better size can be
 * supplied through setPage().
 */
#include "app/page/page_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace quill::app {

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("PageView"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // The theme's own window colour around the sheet and under the
    // sentences, so both read in a dark theme as in a light one.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Layout follows fullSize, not the picture's own pixels, so a coarser or finer decode of the same
// page takes the same place. The zoom is kept.
void PageView::setPage(const QImage& picture, QSize fullSize) {
    picture_ = picture;
    full_ = fullSize;
    scaled_ = QImage();
    text_.clear();
    updateBars();
    viewport()->update();
}

void PageView::setText(const QString& text) {
    text_ = text;
    picture_ = QImage();
    scaled_ = QImage();
    updateBars();
    viewport()->update();
}

void PageView::setZoom(double zoom) {
    zoom = std::clamp(zoom, minZoom, maxZoom);
    // At a limit a further step ends here, so boxChanged() asks for nothing new.
    if (zoom == zoom_) return;
    // The point at the centre stays at the centre.
    const QSize before = shownSize();
    // The viewport's centre as a fraction of the page: scrolled to 200 in a 400 wide viewport over
    // an 800 wide page, (200 + 200) / 800 = 0.5. At 1600 wide the bar then goes to 0.5 * 1600 -
    // 200 = 600.
    const double cx =
        before.width() > 0
            ? (horizontalScrollBar()->value() + viewport()->width() / 2.0) / before.width()
            : 0.5;
    const double cy =
        before.height() > 0
            ? (verticalScrollBar()->value() + viewport()->height() / 2.0) / before.height()
            : 0.5;
    zoom_ = zoom;
    scaled_ = QImage();
    // The ranges must grow before the values are set, as a scroll bar clamps its value to its
    // current range.
    updateBars();
    const QSize after = shownSize();
    horizontalScrollBar()->setValue(
        int(std::lround(cx * after.width() - viewport()->width() / 2.0)));
    verticalScrollBar()->setValue(
        int(std::lround(cy * after.height() - viewport()->height() / 2.0)));
    viewport()->update();
    emit boxChanged();
}

void PageView::zoomIn() {
    setZoom(zoom_ * 1.25);
}

void PageView::zoomOut() {
    setZoom(zoom_ / 1.25);
}

QSize PageView::wantedBox() const {
    const double dpr = devicePixelRatioF();
    return {std::max(1, int(std::lround(viewport()->width() * dpr * zoom_))),
            std::max(1, int(std::lround(viewport()->height() * dpr * zoom_)))};
}

QSize PageView::shownSize() const {
    if (full_.isEmpty()) return {};
    const QSize box = viewport()->size();
    // The tighter side decides: a 1000 x 2000 page in a 400 x 600 viewport gets min(0.4, 0.3) =
    // 0.3, so 300 x 600 at zoom 1.
    const double fit =
        std::min(double(box.width()) / full_.width(), double(box.height()) / full_.height());
    const double s = fit * zoom_;
    return {std::max(1, int(std::lround(full_.width() * s))),
            std::max(1, int(std::lround(full_.height() * s)))};
}

QRect PageView::pageRect() const {
    const QSize shown = shownSize();
    const QSize box = viewport()->size();
    // Centred while narrower than the viewport, otherwise shifted left by the scroll value.
    const int x = shown.width() < box.width() ? (box.width() - shown.width()) / 2
                                              : -horizontalScrollBar()->value();
    const int y = shown.height() < box.height() ? (box.height() - shown.height()) / 2
                                                : -verticalScrollBar()->value();
    return {QPoint(x, y), shown};
}

void PageView::updateBars() {
    // A sentence has no size to scroll, so both ranges fall to 0 even though full_ still holds the
    // last page's size.
    const QSize shown = showsPage() ? shownSize() : QSize();
    const QSize box = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - box.width()));
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - box.height()));
    horizontalScrollBar()->setPageStep(box.width());
    verticalScrollBar()->setPageStep(box.height());
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (!showsPage()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12),
                         Qt::AlignCenter | Qt::TextWordWrap, text_);
        emit painted();
        return;
    }
    const QRect target = pageRect();
    const double dpr = devicePixelRatioF();
    const QSize device(int(std::lround(target.width() * dpr)),
                       int(std::lround(target.height() * dpr)));
    if (device.width() <= picture_.width()) {
        // Smaller than decoded: scaled once, smoothly, and kept.
        if (scaled_.size() != device) {
            scaled_ = picture_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The copy is in device pixels; the ratio makes it draw at the target's logical size.
            scaled_.setDevicePixelRatio(dpr);
        }
        painter.drawImage(target.topLeft(), scaled_);
    } else {
        // Zoomed past the decoded size: drawn larger, only where it shows.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, picture_);
    }
    emit painted();
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    scaled_ = QImage();
    updateBars();
    emit boxChanged();
}

void PageView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // 120 is one usual wheel notch; only the sign of the steps counts, so 240 still zooms
        // once.
        const int steps = event->angleDelta().y() / 120;
        if (steps > 0) zoomIn();
        if (steps < 0) zoomOut();
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PageView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        return;
    case Qt::Key_Minus:
        zoomOut();
        return;
    case Qt::Key_0:
    case Qt::Key_Asterisk:
        setZoom(1.0);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PageView::scrollContentsBy(int, int) {
    // pageRect() reads the bars at paint time, so a repaint is all that scrolling needs.
    viewport()->update();
}

} // namespace quill::app
