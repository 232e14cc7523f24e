#pragma once
// The page itself, or one sentence in its place: fitted to the view by
// default, zoomed relative to that fit, scrolled when larger than the view.
#include <QAbstractScrollArea>
#include <QImage>
#include <QString>

namespace quill::app {

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent);

    // The decoded picture of a page of fullSize pixels (upright).
    void setPage(const QImage& picture, QSize fullSize);
    // A sentence instead of a page: a failure, "Загрузка…", no file.
    void setText(const QString& text);
    QString text() const { return text_; }
    bool showsPage() const { return !picture_.isNull() && text_.isEmpty(); }
    const QImage& picture() const { return picture_; }

    // Relative to the fit: 1 is the fit.
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    // The box a page is fitted into at this zoom, in device pixels.
    QSize wantedBox() const;
    // Where the page stands in the viewport (logical pixels).
    QRect pageRect() const;

    static constexpr double minZoom = 0.25;
    static constexpr double maxZoom = 16.0;

signals:
    // The box changed (a resize, a zoom): the page is wanted at another size.
    void boxChanged();
    // Painted with the page or the sentence now set (for tests, benchmarks).
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize shownSize() const; // of the page at this zoom, logical pixels
    void updateBars();

    QImage picture_;
    QSize full_;
    QImage scaled_; // picture_ scaled to the shown size, when smaller
    QString text_;
    double zoom_ = 1.0;
};

} // namespace quill::app
