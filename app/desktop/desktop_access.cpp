#include "app/desktop/desktop_access.h"

#include <QKeyEvent>

namespace quill::app {
namespace {

// QPushButton takes Return only as the default button of a dialog; the
// button's own autoDefault would also make some styles shrink its face.
class ReturnClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

} // namespace

void NameForScreenReaders(std::initializer_list<AccessibleText> controls) {
    for (const AccessibleText& c : controls) {
        c.control->setAccessibleName(QString::fromUtf8(c.name));
        if (c.description) c.control->setAccessibleDescription(QString::fromUtf8(c.description));
    }
}

void ClickOnReturn(QObject& owner, std::initializer_list<QPushButton*> buttons) {
    auto* filter = new ReturnClicks(&owner);
    for (QPushButton* b : buttons)
        b->installEventFilter(filter);
}

} // namespace quill::app
