#include "app/widgets/single_line.h"

#include <QValidator>
#include <algorithm>

namespace quill::app {
namespace {

bool isLineBreak(QChar c) {
    return c == QChar(u'\n') || c == QChar(u'\r') || c == QChar(0x2028) || c == QChar(0x2029);
}

// The box asks its validator after every change, with the new text and the
// cursor behind what came in; the validator knows the text before it, so it
// can tell what came in and cut that at its first line break. The rest of
// the text stays as it was.
class SingleLine : public QValidator {
public:
    SingleLine(QLineEdit& edit) : QValidator(&edit), before_(edit.text()) {}

    State validate(QString& input, int& pos) const override {
        if (std::none_of(input.begin(), input.end(), isLineBreak)) {
            before_ = input;
            return Acceptable;
        }
        const qsizetype size = input.size();
        const qsizetype cursor = std::clamp<qsizetype>(pos, 0, size);
        // What follows the cursor was there before; what precedes the new
        // text was too, as far as the two agree.
        qsizetype tail = size - cursor;
        if (tail > before_.size() || !before_.endsWith(QStringView(input).right(tail))) {
            tail = 0;
            while (tail < size && tail < before_.size() &&
                   input[size - 1 - tail] == before_[before_.size() - 1 - tail])
                ++tail;
        }
        qsizetype head = 0;
        while (head < size - tail && head < before_.size() - tail && input[head] == before_[head])
            ++head;
        const QString came = FirstLine(input.mid(head, size - tail - head));
        input = FirstLine(input.left(head)) + came + FirstLine(input.right(tail));
        pos = int(std::min(input.size(), head + came.size()));
        before_ = input;
        return Acceptable;
    }

private:
    mutable QString before_;
};

} // namespace

QString FirstLine(const QString& text) {
    const auto end = std::find_if(text.begin(), text.end(), isLineBreak);
    return text.left(end - text.begin());
}

void KeepSingleLine(QLineEdit& edit) {
    edit.setText(FirstLine(edit.text()));
    edit.setValidator(new SingleLine(edit));
}

} // namespace quill::app
