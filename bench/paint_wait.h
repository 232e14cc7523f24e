#pragma once
// Waits until widgets have really been painted: a timed step that fills a box
// ends only when the box's contents have reached the screen, not when the
// fill call returns and leaves the layout and painting for later. Both sides
// of a comparison wait this way, without the 10 ms sleeps of
// QTest::qWaitForWindowExposed.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <initializer_list>
#include <vector>

namespace quill::bench {

class PaintWatch : public QObject {
public:
    PaintWatch(std::initializer_list<QWidget*> widgets) : widgets_(widgets.begin(), widgets.end()) {
        for (QWidget* w : widgets_)
            w->installEventFilter(this);
        painted_.assign(widgets_.size(), 0);
    }
    ~PaintWatch() override {
        for (const QPointer<QWidget>& w : widgets_)
            if (w) w->removeEventFilter(this);
    }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // Forgets the paints so far; the next wait needs a new one of each widget.
    void reset() { painted_.assign(widgets_.size(), 0); }

    // Shows window (when hidden) and takes events until it is exposed and
    // every watched widget has been painted since the last reset, and then
    // until no more events are waiting (a layout that was put off, its paint).
    // False after timeoutMs.
    bool wait(QWidget* window, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        if (!window->isVisible()) window->show();
        // Not QTest::qWaitForWindowExposed: it sleeps 10 ms after each round
        // of events, which would end up in both figures.
        while (!window->windowHandle() || !window->windowHandle()->isExposed() || !allPainted()) {
            if (t.elapsed() > timeoutMs) return false;
            QApplication::processEvents();
        }
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        return true;
    }

    int paints() const {
        int n = 0;
        for (int p : painted_)
            n += p;
        return n;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (size_t i = 0; i < widgets_.size(); ++i)
                if (widgets_[i] == watched) ++painted_[i];
        return false;
    }

private:
    bool allPainted() const {
        for (int p : painted_)
            if (p == 0) return false;
        return true;
    }

    std::vector<QPointer<QWidget>> widgets_; // may go before the watch
    std::vector<int> painted_;
};

} // namespace quill::bench
