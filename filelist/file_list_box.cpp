/*
 * Shows a FileList as a list view, one text line per name. The model keeps no names of its own but
 * reads the FileList by reference, so onItemsChanged must reset it after each replacement of the
 * items before the signal goes out. The first show event, not construction, starts the first
 * listing.
 */
#include "filelist/file_list_box.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QShowEvent>
#include <QStyledItemDelegate>

#include "platform/display_text.h"

namespace quill::filelist {

class FileListModel : public QAbstractListModel {
public:
    explicit FileListModel(const FileList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : list_.count();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The items are replaced before reset runs, so a row left from a longer listing may lie
        // past the new end; it yields an empty value.
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.count()) return {};
        const std::u16string text = platform::decodeForDisplay(list_.items()[size_t(index.row())]);
        return QString::fromStdU16String(text);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    const FileList& list_;
};

namespace {

// One line per item, exactly as high as the text of the list's font.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(option.fontMetrics.height());
        return size;
    }
};

} // namespace

TFileListBox::TFileListBox(QWidget* parent, std::string workingDirectory)
    : QListView(parent), list_(std::move(workingDirectory)),
      model_(new FileListModel(list_, this)) {
    setModel(model_);
    setItemDelegate(new LineDelegate(this));
    // Lets the view measure one row and reuse the size, which holds because LineDelegate takes the
    // height from the font alone.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_.onItemsChanged = [this] {
        // A new listing drops the selection and starts again at the first line.
        model_->reset();
        scrollToTop();
        emit listed();
    };
    // Qt stacks override cursors, so each set needs one restore; FileList calls onIdle only after
    // a listing that called onBusy.
    list_.onBusy = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    list_.onIdle = [] { QApplication::restoreOverrideCursor(); };
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (list_.shown()) return;
    try {
        // The list counts as shown before it reads, so a failed first listing is not retried at
        // the next show event. The error must not unwind through Qt's event dispatch.
        list_.show();
    } catch (...) {
        if (onShowError) onShowError(std::current_exception());
    }
}

} // namespace quill::filelist
