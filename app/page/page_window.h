#pragma once
// The page window: beside the main window, the scan of the line the cursor
// stands on (line i of the preview is file i of the list, as the rename
// pairs them; while the list has the focus, its current item), decoded
// on a worker thread, with the line's new name and, for a TIFF of
// several pages, "страница k из n" under it.
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "app/page/decode/page_loader.h"

class QAction;
class QMenu;

namespace quill::app {

class CommandRunner;
class PageView;
class TFileListBox;
class TMemo;

class PageWindow : public QWidget {
    Q_OBJECT
public:
    // `owner` is the main window it stands beside; `appTitle` ends its title;
    // `runner` runs the main window's commands, which the view waits for.
    PageWindow(TFileListBox& list, TMemo& memo, const QString& appTitle, QWidget* owner,
               const CommandRunner& runner);
    ~PageWindow() override;

    PageView* view() const { return view_; }
    QLabel* newNameLabel() const { return newName_; }
    QLabel* pageLabel() const { return pageNumber_; }

    // The line (and so the file) shown, and the page of it (from 0).
    int line() const { return line_; }
    int page() const { return page_; }
    int pages() const { return pages_; }
    // The line whose page the view shows (-1: a sentence, or none yet).
    int shownLine() const { return shownLine_; }
    // Whether the page wanted is on the screen (or its sentence), and
    // nothing is left to read ahead.
    bool settled() const;

    page::PageLoader& loader() { return *loader_; }

    // The time a page may take before "Загрузка…" stands in its place.
    static constexpr int loadingDelayMs = 150;

    // Shows it beside the main window, where it stood last, without taking
    // the focus.
    void open();

public slots:
    // Follows the cursor or the list's current item.
    void follow();
    void nextPage();
    void previousPage();

signals:
    void shown(bool visible);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    enum class From { Memo, List };
    void request();
    void loaded(const page::Loaded& loaded);
    void showOnTheWay(const page::Loaded& loaded);
    void showDecoded(const std::shared_ptr<const page::DecodedPage>& decoded);
    void showSentence(const QString& text, bool failure);
    void setTitleFor(const QString& name);
    // The view's accessible description, of the page of `file` it shows.
    void describe(const std::string& file, int page, int pages);
    page::Want wantFor(const std::string& file, int page, int line) const;

    TFileListBox& list_;
    TMemo& memo_;
    QPointer<QWidget> owner_;
    const CommandRunner& runner_;
    QString appTitle_;
    PageView* view_;
    QLabel* newName_;
    QLabel* pageNumber_;
    std::unique_ptr<page::PageLoader> loader_;
    QTimer loadingTimer_;
    QTimer waitTimer_; // while a command runs on the worker thread
    From from_ = From::List;
    int line_ = -1;
    std::string file_; // shown; empty: none
    int page_ = 0;
    int pages_ = 1;
    page::Want wanted_;
    bool haveWant_ = false;
    bool shownWanted_ = false;
    QSize pageSize_;
    int shownLine_ = -1;
    QByteArray geometry_;
    bool placed_ = false;
    QString failure_;
};

// Adds `action` under the box's own items in Memo1's context menu.
void AddToContextMenu(TMemo& memo, QAction* action);

} // namespace quill::app
