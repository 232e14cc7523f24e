#include "app/error_display.h"

#include <QApplication>
#include <QMessageBox>

#include "app/desktop/message_box.h"
#include "app/title.h"
#include "app/widgets/display_text.h"

namespace quill::app {
namespace {

ErrorPresenter& presenter() {
    static ErrorPresenter p;
    return p;
}

} // namespace

std::string ComposeErrorText(std::string message) {
    // Compared as unsigned, since the bytes of non-ASCII text could be negative as char and would
    // miss the full stop. "file 5" becomes "file 5."; "Done!" stays, as "!" comes before ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

void SetErrorPresenter(ErrorPresenter p) {
    presenter() = std::move(p);
}

std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& text, const std::string& caption) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Critical, DisplayText(caption),
                                             DisplayText(text), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText); // a file name is never markup
    box->setWindowModality(Qt::ApplicationModal);
    FitCaption(*box);
    return box;
}

void ShowError(const std::exception& error) {
    const std::string text = ComposeErrorText(error.what());
    const std::string caption = Title();
    if (presenter()) {
        presenter()(text, caption);
    } else {
        const std::unique_ptr<QMessageBox> box = MakeErrorBox(text, caption);
        // Returns only when the box is closed, which keeps a nested failure's box from opening
        // over it.
        box->exec();
    }
    // A later failure of the same command that came with this one is told
    // after it.
    if (const auto* later = dynamic_cast<const std::nested_exception*>(&error);
        later && later->nested_ptr())
        ShowError(later->nested_ptr());
}

void ShowError(std::exception_ptr error) {
    try {
        // The pointer must not be null; the overload above checks that before calling.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

} // namespace quill::app
