#pragma once
// A multi-line text box whose lines are bytes: each line shows as its lossless
// decoding, and reading it back gives exactly the bytes put in.
#include <QPlainTextEdit>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "templates/line_list.h"

namespace quill::app {

class TMemo : public QPlainTextEdit, public templates::LineList {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent);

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

    // The same as clear() and one add() per line, in one change of the box.
    void setLines(const std::vector<std::string>& lines);
    // Lines 0 to n-1 (empty past the last line), each read like line().
    std::vector<std::string> firstLines(int n) const;
    // Keeps a strip of this height free below the text; none by default, so
    // that as many rows show as in the file list beside it.
    void setBottomMargin(int pixels);

    // Whether putting text (as the box shows it, '\n' between lines) in place
    // of the selection keeps the box within what a load takes: an edit may
    // not grow a box past capacity bytes or lineCapacity line breaks.
    bool takes(QStringView text) const;

    // A refused paste, which runs outside every command.
    std::function<void(std::exception_ptr)> onShowError;

protected:
    // Typing, pasting, dropping and input methods bring text in as the user
    // sees it: every line break or separator becomes a plain new line, any
    // other character the box would change shows by the escapes of its
    // bytes, and text that would take the box past its capacity is refused.
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void replaceText(const QString& shown, size_t longest);
};

} // namespace quill::app
