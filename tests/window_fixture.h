#pragma once
// A fresh main window in a fresh temporary folder, for the window tests.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "app/error_display.h"
#include "app/form1.h"
#include "tests/test_support.h"

namespace quill::testing {

class WindowFixture {
public:
    // Makes the folder current, creates the files (and, unless told otherwise,
    // the two template files with the layout's lines), then builds the window,
    // which loads the templates, and, if asked, shows it.
    explicit WindowFixture(const std::vector<std::string>& files = {}, bool show = true,
                           bool templates = true) {
        oldDir_ = QDir::currentPath();
        QVERIFY(dir_.isValid());
        QVERIFY(::chdir(dir_.path().toLocal8Bit().constData()) == 0);
        for (const auto& f : files) touch(f);
        if (templates) {
            touch("memo2.txt", "ucheta\r\nzaveritel\r\n");
            touch("memo3.txt", "list_ucheta\r\nlist_zaveritel\r\n");
        }
        app::SetErrorPresenter([this](const std::string& text, const std::string& caption) {
            errors.push_back(text);
            captions.push_back(caption);
        });
        if (show) open();
    }
    ~WindowFixture() {
        delete app::Form1;
        app::Form1 = nullptr;
        app::SetErrorPresenter({});
        [[maybe_unused]] int rc = ::chdir(oldDir_.toLocal8Bit().constData());
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    void open() {
        app::Form1 = new app::TForm1();
        app::Form1->Build();
        app::Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(app::Form1));
    }

    app::TForm1& form() { return *app::Form1; }
    QString path() const { return dir_.path(); }

    static void touch(const std::string& name, const std::string& content = {}) {
        FILE* f = std::fopen(name.c_str(), "wb");
        QVERIFY2(f, name.c_str());
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    static bool exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

    std::vector<std::string> items() { return form().FileListBox1->list().items(); }

    std::vector<std::string> errors;   // composed texts the error display showed
    std::vector<std::string> captions; // and their captions

private:
    QTemporaryDir dir_;
    QString oldDir_;
};

} // namespace quill::testing

// A test main whose application object is the program's own.
#define QUILL_WINDOW_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv) {                                                              \
        quill::app::TApplication app(argc, argv);                                                  \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
