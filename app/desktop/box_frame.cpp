#include "app/desktop/box_frame.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace quill::app {
namespace {

class FrameOnTop : public QWidget {
public:
    explicit FrameOnTop(QAbstractScrollArea& box) : QWidget(&box), box_(box) {
        setObjectName(QStringLiteral("FrameOnTop"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(box.rect());
        box.installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The box lays its scroll bars out, and raises them, after this
        // filter has seen the event: the frame goes back on top once it has.
        if (watched == &box_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                                 event->type() == QEvent::LayoutRequest)) {
            setGeometry(box_.rect());
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        // The box's own frame, as QFrame draws it.
        QStyleOptionFrame opt;
        opt.initFrom(&box_);
        opt.rect = box_.frameRect();
        opt.frameShape = box_.frameShape();
        opt.lineWidth = box_.lineWidth();
        opt.midLineWidth = box_.midLineWidth();
        if (box_.frameShadow() == QFrame::Sunken)
            opt.state |= QStyle::State_Sunken;
        else if (box_.frameShadow() == QFrame::Raised)
            opt.state |= QStyle::State_Raised;
        if (box_.hasFocus()) opt.state |= QStyle::State_HasFocus;
        QPainter p(this);
        box_.style()->drawPrimitive(QStyle::PE_Frame, &opt, &p, &box_);
    }

private:
    QAbstractScrollArea& box_;
};

} // namespace

void KeepFrameOnTop(QAbstractScrollArea& box) {
    new FrameOnTop(box);
}

} // namespace quill::app
