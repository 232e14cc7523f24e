#pragma once
// The application object: title and icon, the main window, the event loop.
#include <QApplication>
#include <string>

namespace quill::app {

class TForm1;

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // Fixed at start from the program file's name.
    static std::string title();
    static QIcon icon();

    // Makes the main window (stored in Form1 before it is built) and runs its
    // creation handler.
    void CreateForm();
    // Shows the main window centred and takes events until it is closed.
    int Run();

    // A failure escaping any event handler goes to the error display.
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace quill::app
