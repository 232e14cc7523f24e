#include "app/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QSignalBlocker>
#include <chrono>
#include <exception>
#include <thread>

#include "app/desktop/accessible_edits.h"
#include "app/desktop/box_frame.h"
#include "app/desktop/desktop_access.h"
#include "app/desktop/fitting_style.h"
#include "app/desktop/message_box.h"
#include "app/desktop/readable_text.h"
#include "app/desktop/wayland_size.h"
#include "app/desktop/window_font.h"
#include "app/error_display.h"
#include "app/page/page_window.h"
#include "app/preview/preview_marks.h"
#include "app/title.h"
#include "app/widgets/display_text.h"
#include "app/widgets/russian_plural.h"
#include "app/widgets/single_line.h"
#include "app/work/command_runner.h"
#include "naming/name_builder.h"
#include "naming/rename.h"
#include "platform/at_exit.h"
#include "platform/on_failure.h"
#include "platform/process.h"
#include "templates/template_files.h"

namespace quill::app {

TForm1* Form1 = nullptr;

namespace {

std::string bytesOf(const QLineEdit* edit) {
    return BytesOfDisplay(edit->text());
}

template <typename W> W* place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLineEdit* edit(QWidget* parent, const char* name, int left, int top, int width,
                const char* text = "") {
    auto* e = place(new QLineEdit(QString::fromUtf8(text), parent), name, left, top, width, 21);
    KeepSingleLine(*e);
    return e;
}

// The question before an undo: "Отменить переименование 1 файла?", "... 5 файлов?".
QString undoQuestion(size_t files) {
    return QStringLiteral("Отменить переименование %1 %2?\nФайлы получат прежние имена.")
        .arg(files)
        .arg(RussianPlural(files, QStringLiteral("файла"), QStringLiteral("файлов"),
                           QStringLiteral("файлов")));
}

} // namespace

TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quill renamer"));
    setWindowIcon(Icon());
    setFixedSize(763, 405);
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    runner_ = new CommandRunner(*this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!runner_->mayClose()) event->ignore();
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::Build() {
    CreateControls();
    RunCommand([this] { FormCreate(); });
    // The undo of the folder's last batch, from its journal: also one of an earlier run.
    undo_ = std::make_unique<naming::UndoKeeper>(FileListBox1->list().workingDirectory());
    undo_->load();
    ShowUndo();
    // From now on a change of a box is the user's: the box's text is then
    // what its file is to hold. One undone again is no change.
    Memo2->document()->setModified(false);
    Memo3->document()->setModified(false);
}

void TForm1::CreateControls() {
    // Before the first box: a busy window's boxes keep the text the command read.
    RefuseAccessibleEditsWhenInactive();
    FileListBox1 =
        place(new TFileListBox(this, platform::currentDirectory()), "FileListBox1", 8, 8, 225, 361);
    FileListBox1->onShowError = [](std::exception_ptr e) { ShowError(e); };
    // Every listing reads the folder on the worker thread, the first one
    // too, once the window is on the screen.
    FileListBox1->setListAfterShow(true);
    FileListBox1->list().runReading = [this](const std::function<void(platform::Progress*)>& read) {
        runner_->run(
            {QStringLiteral("Чтение папки"), QStringLiteral("Чтение папки: сведения о файлах")},
            [&](platform::Progress& progress) { read(&progress); });
    };

    Memo1 = place(new TMemo(this), "Memo1", 232, 8, 225, 361);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row k of the list beside line k of the preview.
    FileListBox1->setRowPitch(TMemo::linePitch, TMemo::textMargin);

    Edit1 = edit(this, "Edit1", 528, 8, 41);
    Edit2 = edit(this, "Edit2", 616, 8, 41);
    Edit3 = edit(this, "Edit3", 528, 32, 41, "0");

    Button1 =
        place(new QPushButton(QStringLiteral("Посмотреть"), this), "Button1", 520, 72, 153, 25);
    Button1->setCursor(Qt::WhatsThisCursor);

    Button2 =
        place(new QPushButton(QStringLiteral("Переименовать"), this), "Button2", 624, 376, 137, 25);
    QFont red = WindowFont();
    red.setPixelSize(13);
    red.setUnderline(true);
    Button2->setFont(red);
    // The layout's red, or a lighter red where a dark theme's face would
    // swallow it.
    KeepCaptionReadableOnFace(*Button2, QColor(255, 0, 0), 3.0, 4.5);
    Button2->setCursor(Qt::DragCopyCursor);

    Edit4 = edit(this, "Edit4", 616, 32, 41);
    Edit5 = edit(this, "Edit5", 472, 8, 41, "k");
    Edit6 = edit(this, "Edit6", 576, 8, 33, "_");
    Edit7 = edit(this, "Edit7", 672, 8, 33, ".jpg");

    CheckBox1 = place(new QCheckBox(QStringLiteral("Отображать все файлы"), this), "CheckBox1", 8,
                      376, 153, 22);
    // A fixed background: the caption keeps the theme's colour only where it
    // can be read there (a dark theme's white text can, a grey one cannot).
    KeepReadableOn(*CheckBox1, QColor(128, 128, 128), 3.0);

    CheckBox2 = place(new QCheckBox(QStringLiteral("найти                     и поставить:"), this),
                      "CheckBox2", 480, 128, 257, 19);
    CheckBox2->setChecked(true);
    // White as the text boxes under it are white, and dark with them under a
    // dark theme: their background, with a caption that reads on it.
    KeepReadableOn(*CheckBox2, QPalette::Base, 4.5);

    Memo2 = place(new TMemo(this), "Memo2", 480, 160, 128, 161);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->clear();
    Memo2->add("ucheta");
    Memo2->add("zaveritel");

    Memo3 = place(new TMemo(this), "Memo3", 608, 160, 128, 137);
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo3->clear();
    Memo3->add("list_ucheta");
    Memo3->add("list_zaveritel");

    Button3 =
        place(new QPushButton(QStringLiteral("запомнить"), this), "Button3", 616, 304, 121, 17);

    for (TMemo* memo : {Memo1, Memo2, Memo3})
        memo->onShowError = [](std::exception_ptr e) { ShowError(e); };

    // The boxes that show scroll bars (Memo1 has none).
    KeepFrameOnTop(*FileListBox1);
    KeepFrameOnTop(*Memo2);
    KeepFrameOnTop(*Memo3);

    UseFittingStyle(*this);
    // The controls without a caption, named in the window's language; Memo1's
    // description tells its marked lines.
    NameForScreenReaders({
        {FileListBox1, "Файлы папки",
         "Файлы рабочей папки в том порядке, в каком они переименовываются"},
        {Memo1, "Новые имена"},
        {Edit1, "Первое число", "Первое число последнего файла списка, после просмотра"},
        {Edit2, "Второе число", "Второе число последнего файла списка, после просмотра"},
        {Edit3, "Префикс первого числа", "Ставится перед первым числом"},
        {Edit4, "Префикс второго числа", "Ставится перед вторым числом, когда оно есть"},
        {Edit5, "Имя-префикс", "Начало каждого нового имени"},
        {Edit6, "Разделитель", "Ставится между первым и вторым числом"},
        {Edit7, "Расширение", "Конец каждого нового имени"},
        {Memo2, "Найти", "Строки, которые ищутся в старом имени"},
        {Memo3, "Поставить", "Слова для нового имени, парные строкам списка «Найти»"},
    });
    listDescription_ = FileListBox1->accessibleDescription();
    ClickOnReturn(*this, {Button1, Button2, Button3});
    KeepFixedSizeOnWayland(*this);

    QWidget* order[] = {FileListBox1, Memo1, Edit1, Edit2,  Edit3, Button1,
                        Button2,      Edit4, Edit5, Edit6,  Edit7, CheckBox1,
                        CheckBox2,    Memo2, Memo3, Button3};
    for (QWidget* w : order)
        w->setFocusPolicy(Qt::StrongFocus);
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Ctrl+Z takes the last batch back while the list has the focus (in a
    // text box it stays the box's own undo); the list's menu holds it too.
    UndoAction = new QAction(QStringLiteral("Отменить переименование"), FileListBox1);
    UndoAction->setObjectName(QStringLiteral("UndoAction"));
    UndoAction->setShortcut(QKeySequence::Undo);
    UndoAction->setShortcutContext(Qt::WidgetShortcut);
    UndoAction->setEnabled(false);
    FileListBox1->addAction(UndoAction);
    FileListBox1->setContextMenuPolicy(Qt::ActionsContextMenu);

    // F3 anywhere in the window, as in the file managers.
    ShowPageAction = new QAction(QStringLiteral("Показать страницу"), FileListBox1);
    ShowPageAction->setObjectName(QStringLiteral("ShowPageAction"));
    ShowPageAction->setShortcut(QKeySequence(Qt::Key_F3));
    ShowPageAction->setShortcutContext(Qt::WindowShortcut);
    ShowPageAction->setCheckable(true);
    FileListBox1->addAction(ShowPageAction);
    AddToContextMenu(*Memo1, ShowPageAction);
    connect(ShowPageAction, &QAction::triggered, this, &TForm1::ShowPage);

    ConnectCommands();

    marks_ = new PreviewMarks(*Memo1, *FileListBox1, this);
}

void TForm1::ConnectCommands() {
    for (QObject* control : {static_cast<QObject*>(Button1), static_cast<QObject*>(Button2),
                             static_cast<QObject*>(Button3), static_cast<QObject*>(CheckBox1),
                             static_cast<QObject*>(UndoAction)})
        disconnect(control, nullptr, this, nullptr);
    // One command at a time: while one runs, the window is disabled, so no
    // input and no screen reader's action reaches a control. Should a change
    // come some other way all the same, it starts nothing and the check box
    // is put back, so that it keeps agreeing with the list. A command given
    // while the preview's lines still arrive waits for them: it may read
    // them, or change what the marks check them against.
    const auto command = [this](auto handler) {
        return [this, handler] {
            if (runner_->idle())
                RunCommand([&] {
                    runner_->command([&] {
                        if (WaitForLines()) handler();
                    });
                });
        };
    };
    connect(Button1, &QPushButton::clicked, this, command([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, command([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, command([this] { Button3Click(); }));
    connect(CheckBox1, &QCheckBox::toggled, this,
            [this, toggle = command([this] { CheckBox1Click(); })](bool checked) {
                if (!runner_->idle()) {
                    const QSignalBlocker blocker(CheckBox1);
                    CheckBox1->setChecked(!checked);
                    return;
                }
                toggle();
            });
    connect(UndoAction, &QAction::triggered, this, command([this] { FileListBox1Undo(); }));
}

void TForm1::ShowPage(bool shown) {
    if (!page_) {
        page_ = new PageWindow(*FileListBox1, *Memo1, DisplayText(Title()), this, *runner_);
        connect(page_, &PageWindow::shown, ShowPageAction, &QAction::setChecked);
    }
    if (shown)
        page_->open();
    else
        page_->close();
}

std::unique_ptr<TForm1> MakeMainWindow() {
    auto form = std::make_unique<TForm1>();
    if (!Form1) Form1 = form.get();
    // The task bar names the program by its title, not by the caption.
    form->setWindowIconText(DisplayText(Title()));
    form->Build();
    return form;
}

void TForm1::FormCreate() {
    templates::LoadTemplates(*Memo2, *Memo3, &unloaded_);
}

void TForm1::Button1Click() {
    Memo1->clear();
    const auto& files = FileListBox1->list().items();
    if (files.empty()) return;
    naming::NameInputs in;
    in.findList = Memo2->lines();
    in.putList = Memo3->lines();
    in.findAndPut = CheckBox2->isChecked();
    in.fields.firstNumberPrefix = bytesOf(Edit3);
    in.fields.secondNumberPrefix = bytesOf(Edit4);
    in.fields.namePrefix = bytesOf(Edit5);
    in.fields.separator = bytesOf(Edit6);
    in.fields.extension = bytesOf(Edit7);
    naming::Preview preview = naming::BuildPreview(files, in);
    Memo1->setLines(std::move(preview.lines));
    Edit1->setText(DisplayText(preview.last->firstNumber));
    Edit2->setText(DisplayText(preview.last->secondNumber));
}

void TForm1::Button2Click() {
    filelist::FileList& list = FileListBox1->list();
    // Held, not copied: a copy of a million names takes 50 ms.
    const std::shared_ptr<const std::vector<std::string>> listed = list.sharedItems();
    const std::vector<std::string>& oldNames = *listed;
    const std::shared_ptr<const std::vector<std::string>> shown =
        Memo1->firstLinesHeld(static_cast<int>(oldNames.size()));
    const std::vector<std::string>& newNames = *shown;
    // A rename that stops part-way, or whose new listing fails, leaves files
    // renamed under the names the list still shows.
    const auto tell = [this] {
        if (marks_) marks_->filesRenamed();
    };
    const platform::OnFailure onFailure(tell);
    naming::BatchOutcome outcome;
    runner_->run({QStringLiteral("Переименование файлов")}, [&](platform::Progress& progress) {
        outcome = undo_->renameBatch(oldNames, newNames, &progress);
    });
    ShowUndo();
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    // Stopped: as after a refusal at the next pair, without its message.
    if (outcome.renamed < oldNames.size()) {
        tell();
        return;
    }
    list.refresh();
}

void TForm1::Button3Click() {
    {
        // The two files may be written also when the save fails part-way.
        const platform::AtExit tell([this] {
            if (marks_) marks_->namesWritten({templates::findFileName, templates::putFileName});
        });
        const templates::UnloadedTemplates unloaded{
            unloaded_.find && !Memo2->document()->isModified(),
            unloaded_.put && !Memo3->document()->isModified()};
        const std::string find = Memo2->wholeText();
        const std::string put = Memo3->wholeText();
        runner_->run({QStringLiteral("Сохранение шаблонов")}, [&](platform::Progress& progress) {
            templates::SaveTemplateTexts(find, put, unloaded, &progress);
        });
        // A file written now holds what its box shows.
        unloaded_ = unloaded;
    }
    const std::unique_ptr<QMessageBox> confirmation = MakeSaveConfirmation();
    QMessageBox& box = *confirmation;
    // Closing the main window ends the program also while the box is open:
    // the box does not keep the program alive, and the end of the event loop
    // ends this wait too.
    box.setAttribute(Qt::WA_QuitOnClose, false);
    QEventLoop wait;
    connect(&box, &QMessageBox::finished, &wait, &QEventLoop::quit);
    box.show();
    runner_->waitForUser([&] { wait.exec(); });
}

void TForm1::FileListBox1Undo() {
    // The journal may hold a batch another window of the folder made since;
    // one of a million files takes a while to read.
    runner_->run({QStringLiteral("Отмена переименования")},
                 [this](platform::Progress&) { undo_->reread(); });
    ShowUndo();
    if (!undo_->canUndo()) return;
    // The question waits for the user with the window usable, as the save's
    // confirmation does, also after a reading that made the window busy.
    bool yes = false;
    runner_->waitForUser([&] { yes = ConfirmUndo(undo_->files()); });
    if (!yes) return;
    // An undo that stops part-way leaves files under names the list does not show.
    const auto tell = [this] {
        if (marks_) marks_->filesRenamed();
    };
    const platform::OnFailure onFailure(tell);
    const platform::AtExit shown([this] { ShowUndo(); });
    bool whole = true;
    runner_->run({QStringLiteral("Отмена переименования")},
                 [&](platform::Progress& progress) { whole = undo_->undo(&progress); });
    if (!whole) {
        tell();
        return;
    }
    FileListBox1->list().refresh();
}

bool TForm1::WaitForLines() {
    if (!Memo1->linesArriving()) return true;
    const TMemo* memo = Memo1;
    const size_t total = static_cast<size_t>(memo->count());
    runner_->run({QStringLiteral("Вывод новых имён")}, [memo, total](platform::Progress& progress) {
        progress.setTotal(total);
        while (memo->linesArriving() && !progress.stopRequested()) {
            progress.setDone(memo->linesIn());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    return !Memo1->linesArriving();
}

bool TForm1::ConfirmUndo(size_t files) {
    QMessageBox box(QMessageBox::Question, DisplayText(Title()), undoQuestion(files),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("UndoQuestion"));
    QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    FitCaption(box);
    box.exec();
    return box.clickedButton() == yes;
}

void TForm1::ShowUndo() {
    const bool offered = undo_ && undo_->canUndo();
    UndoAction->setEnabled(offered);
    const QString hint = offered ? undoHintText(undo_->journaled()) : QString();
    if (marks_) marks_->setUndoHint(hint);
    FileListBox1->setAccessibleDescription(
        hint.isEmpty() ? listDescription_ : listDescription_ + QStringLiteral(". ") + hint);
}

std::unique_ptr<QMessageBox> MakeSaveConfirmation() {
    // No owner, so the main window stays usable while the box waits for OK.
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::NoIcon, QStringLiteral("Сохранение шаблонов"),
                                      QStringLiteral("Выполнено"), QMessageBox::Ok);
    box->setWindowModality(Qt::NonModal);
    DropIconSlot(*box);
    FitCaption(*box);
    return box;
}

void TForm1::CheckBox1Click() {
    filelist::FileList& list = FileListBox1->list();
    // A listing stopped by the user ends the toggle: the new mask stays.
    if (!list.setMask(CheckBox1->isChecked() ? filelist::allFilesMask : filelist::imageMask))
        return;
    list.refresh();
}

} // namespace quill::app
