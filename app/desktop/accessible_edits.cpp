#include "app/desktop/accessible_edits.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quill::app {
namespace {

bool takesInput(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (!widget || !widget->isEnabled()) return false;
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
    return false;
}

bool isTextBox(const QObject* object) {
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QPlainTextEdit*>(object) ||
           qobject_cast<const QTextEdit*>(object);
}

// Qt's interface of the box, with its editable text passed on only while the
// box takes input. Everything else is Qt's: role, name, text, actions, events.
class GuardedTextBox : public QAccessibleInterface, public QAccessibleEditableTextInterface {
public:
    explicit GuardedTextBox(QAccessibleInterface* own)
        : own_(own), ownId_(QAccessible::uniqueId(own)) {}
    // Qt's interface sits in the accessibility cache beside this one; it goes
    // with it (a second deletion by the cache finds it gone).
    ~GuardedTextBox() override { QAccessible::deleteAccessibleInterface(ownId_); }

    bool isValid() const override { return own_->isValid(); }
    QObject* object() const override { return own_->object(); }
    QWindow* window() const override { return own_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        return own_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return own_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return own_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return own_->parent(); }
    QAccessibleInterface* child(int index) const override { return own_->child(index); }
    int childCount() const override { return own_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return own_->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return own_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value && !takesInput(object())) return;
        own_->setText(t, text);
    }
    QRect rect() const override { return own_->rect(); }
    QAccessible::Role role() const override { return own_->role(); }
    QAccessible::State state() const override { return own_->state(); }
    QColor foregroundColor() const override { return own_->foregroundColor(); }
    QColor backgroundColor() const override { return own_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::EditableTextInterface)
            return own_->editableTextInterface()
                       ? static_cast<QAccessibleEditableTextInterface*>(this)
                       : nullptr;
        return own_->interface_cast(type);
    }

    void deleteText(int startOffset, int endOffset) override {
        if (takesInput(object())) own_->editableTextInterface()->deleteText(startOffset, endOffset);
    }
    void insertText(int offset, const QString& text) override {
        if (takesInput(object())) own_->editableTextInterface()->insertText(offset, text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (takesInput(object()))
            own_->editableTextInterface()->replaceText(startOffset, endOffset, text);
    }

private:
    QAccessibleInterface* own_;
    QAccessible::Id ownId_;
};

// The box whose own interface is being asked for, from within the factory.
QObject* g_asking = nullptr;

QAccessibleInterface* guardedTextBoxes(const QString&, QObject* object) {
    if (!object || object == g_asking || !isTextBox(object)) return nullptr;
    // Qt's factories make (and cache) the interface they would have given.
    g_asking = object;
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
    g_asking = nullptr;
    return own ? new GuardedTextBox(own) : nullptr;
}

} // namespace

void RefuseAccessibleEditsWhenInactive() {
    QAccessible::installFactory(guardedTextBoxes);
}

} // namespace quill::app
