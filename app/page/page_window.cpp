#include "app/page/page_window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/page/page_view.h"
#include "app/widgets/display_text.h"
#include "app/widgets/file_list_box.h"
#include "app/widgets/memo.h"
#include "app/widgets/russian_plural.h"
#include "app/work/background_work.h"
#include "app/work/command_runner.h"

namespace quill::app {

namespace {

QImage imageOf(const std::shared_ptr<const page::DecodedPage>& d) {
    const page::Picture& p = d->picture;
    // The image reads the decoded bytes in place and holds them while it lives.
    auto* hold = new std::shared_ptr<const page::DecodedPage>(d);
    return QImage(
        p.pixels.data(), p.width, p.height, static_cast<qsizetype>(p.stride()),
        p.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888,
        [](void* h) { delete static_cast<std::shared_ptr<const page::DecodedPage>*>(h); }, hold);
}

class MenuAdder : public QObject {
public:
    MenuAdder(TMemo& memo, QAction* action) : QObject(&memo), memo_(memo), action_(action) {
        memo.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu || !action_) return false;
        auto* e = static_cast<QContextMenuEvent*>(event);
        // The menu's cut and delete edit: as the box's own menu, it waits
        // for a long preview's lines.
        memo_.finishLines();
        std::unique_ptr<QMenu> menu(memo_.createStandardContextMenu(e->pos()));
        menu->addSeparator();
        menu->addAction(action_);
        menu->exec(e->globalPos());
        return true;
    }

private:
    TMemo& memo_;
    QPointer<QAction> action_;
};

} // namespace

void AddToContextMenu(TMemo& memo, QAction* action) {
    new MenuAdder(memo, action);
}

PageWindow::PageWindow(TFileListBox& list, TMemo& memo, const QString& appTitle, QWidget* owner,
                       const CommandRunner& runner)
    : QWidget(owner, Qt::Window), list_(list), memo_(memo), owner_(owner), runner_(runner),
      appTitle_(appTitle) {
    setObjectName(QStringLiteral("PageWindow"));
    // The arrow keys keep walking the lines in the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);

    view_ = new PageView(this);
    newName_ = new QLabel(this);
    newName_->setObjectName(QStringLiteral("PageNewName"));
    newName_->setTextFormat(Qt::PlainText);
    newName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pageNumber_ = new QLabel(this);
    pageNumber_->setObjectName(QStringLiteral("PageNumber"));
    pageNumber_->setTextFormat(Qt::PlainText);
    auto* under = new QHBoxLayout;
    under->setContentsMargins(8, 4, 8, 6);
    under->addWidget(newName_, 1);
    under->addWidget(pageNumber_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(view_, 1);
    column->addLayout(under);

    for (const QKeySequence& key : {QKeySequence(Qt::Key_F3), QKeySequence(Qt::Key_Escape)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    connect(new QShortcut(QKeySequence(Qt::Key_PageDown), this), &QShortcut::activated, this,
            &PageWindow::nextPage);
    connect(new QShortcut(QKeySequence(Qt::Key_PageUp), this), &QShortcut::activated, this,
            &PageWindow::previousPage);

    loader_ = std::make_unique<page::PageLoader>([this](const page::Loaded& done) {
        QMetaObject::invokeMethod(
            this, [this, done] { loaded(done); }, Qt::QueuedConnection);
    });

    loadingTimer_.setSingleShot(true);
    loadingTimer_.setInterval(loadingDelayMs);
    connect(&loadingTimer_, &QTimer::timeout, this, [this] {
        if (!shownWanted_) showSentence(QStringLiteral("Загрузка…"), false);
    });
    waitTimer_.setInterval(50);
    connect(&waitTimer_, &QTimer::timeout, this, [this] {
        if (!runner_.idle()) return;
        waitTimer_.stop();
        follow();
    });

    connect(view_, &PageView::boxChanged, this, [this] {
        if (isVisible()) request();
    });
    connect(&memo_, &QPlainTextEdit::cursorPositionChanged, this, &PageWindow::follow);
    connect(&memo_, &QPlainTextEdit::textChanged, this, &PageWindow::follow);
    connect(list_.selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PageWindow::follow);
    connect(&list_, &TFileListBox::listed, this, [this] {
        // The same names may stand for other files now.
        loader_->forget();
        file_.clear();
        follow();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now == &list_)
            from_ = From::List;
        else if (now == &memo_)
            from_ = From::Memo;
        else
            return;
        follow();
    });
    if (QApplication::focusWidget() == &memo_) from_ = From::Memo;

    setTitleFor({});
    resize(560, 760);
}

PageWindow::~PageWindow() {
    // The loader's thread ends before the window's parts go.
    loader_.reset();
}

bool PageWindow::settled() const {
    return (!haveWant_ || shownWanted_) && loader_->idle();
}

void PageWindow::open() {
    if (!placed_ && owner_) {
        // Beside the main window, on the side with room (narrower where
        // neither side has its width), within the screen; the frame's title
        // bar is not known before the showing, hence the allowance.
        constexpr int gap = 8, width = 560, narrowest = 360, titleBar = 40;
        const QRect frame = owner_->frameGeometry();
        const QScreen* screen = owner_->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
        const int h = std::max(200, std::min(760, room.height() - titleBar));
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            // A Wayland client neither learns where its windows stand nor
            // places them (the compositor does): the main window's place
            // reads as the screen's corner, which must not narrow this one.
            resize(std::min(width, room.width()), h);
        } else {
            const int right = room.right() - frame.right() - gap;
            const int left = frame.left() - room.left() - gap;
            int w = width, x = frame.right() + gap;
            if (right >= width) {
            } else if (left >= width) {
                x = frame.left() - gap - width;
            } else if (std::max(left, right) >= narrowest) {
                w = std::max(left, right);
                x = right >= left ? frame.right() + gap : room.left();
            } else {
                w = std::min(width, room.width());
                x = room.right() - w;
            }
            const int y = std::clamp(frame.top(), room.top(),
                                     std::max(room.top(), room.bottom() - h - titleBar));
            resize(w, h);
            move(x, y);
        }
        placed_ = true;
    } else if (!geometry_.isEmpty()) {
        restoreGeometry(geometry_);
    }
    // Where the platform activates a window shown all the same, the window
    // that was active gets it back, with its focus.
    QWidget* active = QApplication::activeWindow();
    show();
    raise();
    if (active && active != this) active->activateWindow();
}

void PageWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
    emit shown(true);
}

void PageWindow::hideEvent(QHideEvent* event) {
    // Kept for the next showing, while the program runs.
    geometry_ = saveGeometry();
    loadingTimer_.stop();
    waitTimer_.stop();
    loader_->want({});
    // Asked again when shown again (from what is kept, mostly).
    haveWant_ = false;
    QWidget::hideEvent(event);
    emit shown(false);
}

void PageWindow::follow() {
    if (!isVisible()) return;
    // While a command renames or lists, the names may not stand for the
    // files: the view waits, and then follows the new list.
    if (!runner_.idle()) {
        if (!waitTimer_.isActive()) waitTimer_.start();
        return;
    }
    int line = 0;
    if (from_ == From::List) {
        line = std::max(0, list_.currentIndex().row());
    } else {
        line = memo_.textCursor().blockNumber();
    }
    const auto& files = list_.list().items();
    const std::string file =
        line >= 0 && static_cast<size_t>(line) < files.size() ? files[size_t(line)] : std::string();
    newName_->setText(DisplayText(memo_.line(line)));
    if (line == line_ && file == file_ && (haveWant_ || file.empty())) return;
    const bool otherFile = file != file_ || line != line_;
    line_ = line;
    file_ = file;
    if (otherFile) {
        page_ = 0;
        pages_ = 1;
    }
    if (file_.empty()) {
        haveWant_ = false;
        loader_->want({});
        setTitleFor({});
        showSentence(QStringLiteral("У строки %1 нет файла: в списке %2 %3.")
                         .arg(line + 1)
                         .arg(files.size())
                         .arg(RussianPlural(files.size(), QStringLiteral("файл"),
                                            QStringLiteral("файла"), QStringLiteral("файлов"))),
                     false);
        pageNumber_->clear();
        return;
    }
    setTitleFor(DisplayText(file_));
    request();
}

page::Want PageWindow::wantFor(const std::string& file, int page, int line) const {
    const QSize box = view_->wantedBox();
    return {file, page, box.width(), box.height(), line};
}

void PageWindow::request() {
    if (file_.empty() || !isVisible()) return;
    if (!runner_.idle()) {
        if (!waitTimer_.isActive()) waitTimer_.start();
        return;
    }
    wanted_ = wantFor(file_, page_, line_);
    haveWant_ = true;
    std::vector<page::Want> wants{wanted_};
    // The neighbours, first pages at the fit, read ahead.
    const auto& files = list_.list().items();
    const double zoom = view_->zoom();
    page::Want fit = wantFor({}, 0, -1);
    fit.boxWidth = std::max(1, int(fit.boxWidth / zoom));
    fit.boxHeight = std::max(1, int(fit.boxHeight / zoom));
    for (int d : {1, -1}) {
        const long n = long(line_) + d;
        if (n >= 0 && size_t(n) < files.size()) {
            page::Want w = fit;
            w.file = files[size_t(n)];
            w.line = int(n);
            wants.push_back(w);
        }
    }
    if (auto kept = loader_->cached(wanted_)) {
        loader_->want(std::move(wants));
        showDecoded(kept);
        return;
    }
    shownWanted_ = false;
    loader_->want(std::move(wants));
    loadingTimer_.start();
}

void PageWindow::loaded(const page::Loaded& done) {
    if (!haveWant_) return;
    if (done.want.file != wanted_.file || done.want.page != wanted_.page) {
        showOnTheWay(done);
        return;
    }
    if (done.page) {
        showDecoded(done.page);
        // A page decoded for another box than the one now wanted is shown
        // meanwhile; the wanted one follows.
        if (done.want.boxWidth != wanted_.boxWidth || done.want.boxHeight != wanted_.boxHeight)
            shownWanted_ = false;
        return;
    }
    shownWanted_ = true;
    loadingTimer_.stop();
    pages_ = 1;
    pageNumber_->clear();
    showSentence(QString::fromStdString(done.message), true);
}

void PageWindow::showOnTheWay(const page::Loaded& done) {
    // While the keys outrun the decoder, a page of a line passed over is
    // shown until the wanted one comes, if it stands nearer to the wanted
    // line than what the view shows.
    const auto& files = list_.list().items();
    const int line = done.want.line;
    if (shownWanted_ || !done.page || line < 0 || size_t(line) >= files.size() ||
        files[size_t(line)] != done.want.file)
        return;
    if (shownLine_ >= 0 && std::abs(line - line_) >= std::abs(shownLine_ - line_)) return;
    const std::shared_ptr<const page::DecodedPage>& d = done.page;
    pageSize_ = QSize(d->width, d->height);
    shownLine_ = line;
    failure_.clear();
    view_->setPage(imageOf(d), pageSize_);
    describe(done.want.file, done.want.page, d->pages);
}

void PageWindow::showDecoded(const std::shared_ptr<const page::DecodedPage>& d) {
    shownWanted_ = true;
    loadingTimer_.stop();
    pages_ = d->pages;
    pageSize_ = QSize(d->width, d->height);
    shownLine_ = line_;
    failure_.clear();
    view_->setPage(imageOf(d), pageSize_);
    pageNumber_->setText(pages_ > 1 ? QStringLiteral("страница %1 из %2").arg(page_ + 1).arg(pages_)
                                    : QString());
    describe(file_, page_, pages_);
}

void PageWindow::showSentence(const QString& text, bool failure) {
    failure_ = failure ? text : QString();
    pageSize_ = {};
    shownLine_ = -1;
    view_->setText(text);
    describe(file_, page_, pages_);
}

void PageWindow::setTitleFor(const QString& name) {
    const QString title = name.isEmpty() ? appTitle_ : name + QStringLiteral(" — ") + appTitle_;
    setWindowTitle(title);
    // The view is named by the title, as the window is.
    setAccessibleName(title);
    view_->setAccessibleName(title);
}

void PageWindow::describe(const std::string& file, int page, int pages) {
    QString d;
    if (!file.empty()) {
        d = DisplayText(file);
        if (!pageSize_.isEmpty()) {
            d += QStringLiteral(", страница %1 из %2").arg(page + 1).arg(pages);
            d += QStringLiteral(", %1 × %2 точек").arg(pageSize_.width()).arg(pageSize_.height());
        } else if (!view_->text().isEmpty()) {
            d += QStringLiteral(": ") + view_->text();
        }
    } else {
        d = view_->text();
    }
    view_->setAccessibleDescription(d);
}

void PageWindow::nextPage() {
    if (page_ + 1 >= pages_) return;
    ++page_;
    request();
}

void PageWindow::previousPage() {
    if (page_ <= 0) return;
    --page_;
    request();
}

} // namespace quill::app
