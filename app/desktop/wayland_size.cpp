/*
 * Lets a fixed-size window take the size a Wayland compositor imposes, then restores its own. An
 * event filter waits for the first show to reach the native window and listens to its state
 * changes. Going maximized or full screen lifts the size limits; the resize that follows asks for
 * the normal state, and the resize back to the remembered size fixes it again.
 */
#include "app/desktop/wayland_size.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace quill::app {
namespace {

class WaylandSize : public QObject {
public:
    // The size is remembered here, so the window must already have its final one.
    explicit WaylandSize(QWidget& window)
        : QObject(&window), window_(window), fixed_(window.size()) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        // The native window may not exist before the show; watching_ keeps later shows from
        // connecting again.
        if (event->type() == QEvent::Show && !watching_ && window_.windowHandle()) {
            watching_ = true;
            // Emitted as the request goes out, before the compositor answers
            // with the maximized size.
            connect(window_.windowHandle(), &QWindow::windowStateChanged, this,
                    [this](Qt::WindowState state) {
                        if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) || loose_)
                            return;
                        loose_ = true;
                        window_.setMinimumSize(0, 0);
                        window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                    });
        } else if (event->type() == QEvent::Resize && loose_) {
            // The zero timer delays the request until this resize has been handled; with the
            // window as its context, it lapses if the window is destroyed first.
            if (window_.size() != fixed_) {
                // The compositor's size is taken: ask for the normal state.
                QTimer::singleShot(0, &window_,
                                   [this] { window_.setWindowState(Qt::WindowNoState); });
            } else if (!(window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
                // Reached once both size and state are back; clearing the flag lets the next
                // maximize lift the limits again.
                loose_ = false;
                window_.setFixedSize(fixed_);
            }
        }
        return false;
    }

private:
    QWidget& window_;
    QSize fixed_;
    bool watching_ = false;
    bool loose_ = false;
};

} // namespace

void KeepFixedSizeOnWayland(QWidget& window) {
    // A prefix test, since names such as wayland-egl count too.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        new WaylandSize(window);
}

} // namespace quill::app
