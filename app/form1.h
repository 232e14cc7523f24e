#pragma once
// The main window: sixteen controls and five commands. Each handler reads the
// controls into values, calls one function and writes the results back.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "app/widgets/file_list_box.h"
#include "app/widgets/memo.h"
#include "naming/undo_keeper.h"
#include "templates/template_files.h"

class QAction;
class QCloseEvent;

namespace quill::app {

class CommandRunner;
class PreviewMarks;
class PageWindow;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // Creates the controls of the layout, then runs FormCreate.
    void Build();

    // The controls, in the order of creation, stacking and tabbing.
    TFileListBox* FileListBox1 = nullptr;
    TMemo* Memo1 = nullptr;         // the preview list
    QLineEdit* Edit1 = nullptr;     // first number (output)
    QLineEdit* Edit2 = nullptr;     // second number (output)
    QLineEdit* Edit3 = nullptr;     // first-number prefix
    QPushButton* Button1 = nullptr; // preview
    QPushButton* Button2 = nullptr; // rename
    QLineEdit* Edit4 = nullptr;     // second-number prefix
    QLineEdit* Edit5 = nullptr;     // name prefix
    QLineEdit* Edit6 = nullptr;     // separator
    QLineEdit* Edit7 = nullptr;     // extension
    QCheckBox* CheckBox1 = nullptr; // show all files
    QCheckBox* CheckBox2 = nullptr; // find and put
    TMemo* Memo2 = nullptr;         // the find list
    TMemo* Memo3 = nullptr;         // the put list
    QPushButton* Button3 = nullptr; // save the templates

    // The commands.
    void FormCreate();
    void Button1Click();   // preview
    void Button2Click();   // rename
    void Button3Click();   // save the templates
    void CheckBox1Click(); // show all files
    // Takes the folder's last batch back: Ctrl+Z on the file list, and the
    // item "Отменить переименование" of its context menu (UndoAction).
    void FileListBox1Undo();
    QAction* UndoAction = nullptr;
    // The page of the current line in a window beside this one: F3, and the
    // item "Показать страницу" of the list's and the preview's context menus.
    QAction* ShowPageAction = nullptr;
    void ShowPage(bool shown);
    PageWindow* pageWindow() const { return page_; }

    // Connects the buttons and the check box to their commands, each through
    // RunCommand, after whatever else is connected to them: built in, or again.
    void ConnectCommands();

    // Runs the commands' work on the worker thread; its state is the
    // window's (idle, running, stopping, closing).
    CommandRunner& commandRunner() { return *runner_; }

protected:
    // A close by any of the system's means while a command runs asks its work
    // to stop; the window goes once it has.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    // Waits, the window painting, until every line of the preview is in
    // Memo1; false when the wait was stopped or the window closed.
    bool WaitForLines();
    // Asks before the undo; true when the user says to go on.
    bool ConfirmUndo(size_t files);
    // Whether the undo is offered, where the window tells it: the menu item,
    // the strip under the preview, the list's description.
    void ShowUndo();

    CommandRunner* runner_ = nullptr;
    QPointer<PreviewMarks> marks_; // of Memo1
    PageWindow* page_ = nullptr;   // made when first shown
    // The template files whose text the boxes do not show, until a box is
    // changed (its document modified) and saved.
    templates::UnloadedTemplates unloaded_;
    // The undo of the folder's last batch (its journal).
    std::unique_ptr<naming::UndoKeeper> undo_;
    QString listDescription_;
};

// The main window as the program starts it: named in the task bar by the
// title, its controls created, its creation handler run.
std::unique_ptr<TForm1> MakeMainWindow();

// The save command's confirmation: "Выполнено" under "Сохранение шаблонов",
// no icon, OK, no owner; the caption whole on the title bar.
std::unique_ptr<QMessageBox> MakeSaveConfirmation();

// The main window, the first one MakeMainWindow makes, set before its layout
// is built and until it is destroyed. A reference only: whoever made the
// window owns it (the program's is the application's).
extern TForm1* Form1;

} // namespace quill::app
