#include "app/desktop/message_box.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

namespace quill::app {

int CaptionWidth(const QString& caption) {
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    const QFont text = QApplication::font();
    if (QFontInfo(text).pixelSize() > QFontInfo(title).pixelSize()) title = text;
    title.setBold(true);
    const QFontMetrics fm(title);
    // A title bar is about a line of its font high, and so are its buttons.
    const int bar = fm.height() + 8;
    return fm.horizontalAdvance(caption) + 4 * bar + 2 * fm.averageCharWidth();
}

void FitCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    // A row of its own that is as wide as the caption needs, less the
    // layout's margins: the box sizes itself to its layout.
    const QMargins m = grid->contentsMargins();
    const int width = CaptionWidth(box.windowTitle()) - m.left() - m.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
    // The room it adds goes to the text, which stays where it began.
    if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        const int at = grid->indexOf(text);
        int row, column, rows, columns;
        if (at >= 0) {
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            grid->setColumnStretch(column, 1);
        }
    }
}

void DropIconSlot(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.icon() != QMessageBox::NoIcon) return;
    // The indent Qt leaves where the icon would stand, an empty item in the
    // first column beside the text, goes; the text takes the whole first row.
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rows, columns;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        if (row == 0 && column == 0 && grid->itemAt(i)->spacerItem()) {
            delete grid->takeAt(i);
            break;
        }
    }
    if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        grid->removeWidget(text);
        grid->addWidget(text, 0, 0, 1, grid->columnCount());
    }
    grid->invalidate();
}

} // namespace quill::app
