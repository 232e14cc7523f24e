#pragma once
// The application object: it fixes the title and icon, owns the main window
// and runs the event loop.
#include <QApplication>
#include <memory>

#include "app/form1.h"

namespace quill::app {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Makes the main window (MakeMainWindow), which the application keeps
    // until its end.
    void CreateForm();
    TForm1* mainWindow() const { return form_.get(); }
    // Shows the main window centred and takes events until it is closed.
    int Run();

    // A failure escaping any event handler goes to the error display.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<TForm1> form_;
};

} // namespace quill::app
