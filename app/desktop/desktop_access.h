#pragma once
// What screen readers and the keyboard find in a window, beyond what the
// controls show.
#include <QPushButton>
#include <QWidget>
#include <initializer_list>

namespace quill::app {

// A control's name for screen readers and, where it helps, its description.
struct AccessibleText {
    QWidget* control;
    const char* name;
    const char* description = nullptr;
};

// Gives each control its name (and description); nothing of this shows on
// screen.
void NameForScreenReaders(std::initializer_list<AccessibleText> controls);

// Return and Enter on one of the focused push buttons click it, as Space
// does. The filter belongs to `owner`.
void ClickOnReturn(QObject& owner, std::initializer_list<QPushButton*> buttons);

} // namespace quill::app
