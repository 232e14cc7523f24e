#pragma once
// A multi-line text box whose lines are bytes: each line shows as its lossless
// decoding, and reading it back gives exactly the bytes put in.
#include <QPlainTextEdit>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "templates/line_list.h"

class QTimer;

namespace quill::app {

class TMemo : public QPlainTextEdit, public templates::LineList {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent);
    ~TMemo() override;

    // The height of every row, whatever font stands in for the layout's: the
    // layout unit, so that the preview's rows stay level with the file list's.
    static constexpr int linePitch = 13;
    // The strip between the frame and the text, left, right and on top. It
    // stays where it is while the text scrolls, as the file list's strip
    // above its rows does.
    static constexpr int textMargin = 4;

    int count() const override;
    std::string line(int k) const override;
    void add(std::string_view text) override;
    void clear() override;
    std::string wholeText() const override;
    void setWholeText(std::string_view text) override;
    std::vector<std::string> lines() const override { return firstLines(count()); }

    // The same as clear() and one add() per line. Many lines arrive in
    // steps from the event loop, a screenful at once, so that the window
    // paints and answers meanwhile: the box reads (count, line k, the whole
    // text) as holding all of them from the start, puts the rest in at once
    // before an edit (which may touch any line), and says linesArrived()
    // when the last one is in.
    void setLines(const std::vector<std::string>& lines);
    void setLines(std::vector<std::string>&& lines);
    // Whether lines of the last setLines are still to come; the number in
    // so far. Both may be read from any thread.
    bool linesArriving() const { return arriving_.load(); }
    std::size_t linesIn() const { return arrived_.load(); }
    // Puts every line still to come into the box now.
    void finishLines();
    // The lines of the last setLines while the box holds exactly them, all
    // in and none edited since (each in full, not cut at lineLimit); null
    // otherwise. They never change: another thread may read them.
    std::shared_ptr<const std::vector<std::string>> linesAsSet() const {
        return sourceShown_ && !arriving_ ? source_ : nullptr;
    }
    // Lines 0 to n-1 (empty past the last line), each read like line().
    std::vector<std::string> firstLines(int n) const;
    // The same, held rather than copied where they are the lines as set:
    // a copy of a million lines takes 50 ms of the window's thread.
    std::shared_ptr<const std::vector<std::string>> firstLinesHeld(int n) const;
    // Keeps a strip of this height free below the text; none by default, so
    // that as many rows show as in the file list beside it.
    void setBottomMargin(int pixels);

    // Whether putting text (as the box shows it, '\n' between lines) in place
    // of the selection keeps the box within what a load takes: an edit may
    // not grow a box past capacity bytes or lineCapacity line breaks.
    bool takes(QStringView text) const;

    // A refused paste, which runs outside every command.
    std::function<void(std::exception_ptr)> onShowError;

signals:
    void linesArrived();

protected:
    // Typing, pasting, dropping and input methods bring text in as the user
    // sees it: every line break or separator becomes a plain new line, any
    // other character the box would change shows by the escapes of its
    // bytes, and text that would take the box past its capacity is refused.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    // The menu's cut and delete edit too: the lines still to come go in first.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void replaceText(const QString& shown, size_t longest);
    // Puts lines into the box for about budgetMs (all of them for a
    // negative budget), and ends the arrival after the last.
    void arriveSome(int budgetMs);
    void dropArrival();
    int shownCount() const; // the lines in the box so far
    size_t toCome() const;

    // The lines of the last setLines while they arrive, and afterwards as
    // long as the box holds exactly them: they are read from here.
    std::shared_ptr<const std::vector<std::string>> source_;
    bool sourceShown_ = false; // the box's text is exactly source_
    size_t next_ = 0;          // the first line of source_ not in the box yet
    std::atomic<bool> arriving_{false};
    std::atomic<size_t> arrived_{0};
    bool inserting_ = false; // the box's own change, not an edit
    QTimer* arrival_ = nullptr;
};

} // namespace quill::app
