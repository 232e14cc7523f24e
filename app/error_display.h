#pragma once
// The one place where failures reach the user.
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QMessageBox;

namespace quill::app {

// The text shown for a message: one "." appended when the last byte's code is
// above that of ".".
std::string ComposeErrorText(std::string message);

// Shows the failure in a message box modal to the whole program: the composed
// message, the application title as caption, a stop icon and OK; then, in
// another box, a failure nested in it (std::nested_exception), if any.
void ShowError(const std::exception& error);
void ShowError(std::exception_ptr error);

// The box ShowError shows for a composed text: stop icon, OK, the caption
// whole on the title bar.
std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& text, const std::string& caption);

// Tests may take the box's place; an empty function restores the box.
using ErrorPresenter = std::function<void(const std::string& text, const std::string& caption)>;
void SetErrorPresenter(ErrorPresenter presenter);

// Runs one command, handing a failure that escapes it to the error display.
template <typename F> void RunCommand(F&& command) {
    try {
        command();
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

} // namespace quill::app
