#include "app/widgets/file_list_box.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTimer>

#include "app/widgets/display_text.h"

namespace quill::app {

using filelist::FileList;

class FileListModel : public QAbstractListModel {
public:
    explicit FileListModel(const FileList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : list_.count();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.count()) return {};
        return DisplayText(list_.items()[size_t(index.row())]);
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

// One line per item: as high as the list's row pitch, or as the text of its
// font when none is set. The text stands at the top of its row, as in a text
// box, so that a taller row does not push it down from the line beside it.
class LineDelegate : public QStyledItemDelegate {
public:
    explicit LineDelegate(TFileListBox* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(list_->rowPitch() > 0 ? list_->rowPitch() : option.fontMetrics.height());
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    }

private:
    const TFileListBox* list_;
};

} // namespace

TFileListBox::TFileListBox(QWidget* parent, std::string workingDirectory)
    : QListView(parent), list_(std::move(workingDirectory)),
      model_(new FileListModel(list_, this)) {
    setModel(model_);
    setItemDelegate(new LineDelegate(this));
    setUniformItemSizes(true);
    // A listing of a million lines is laid out a part at a time, so that the
    // window's thread answers between the parts.
    setLayoutMode(QListView::Batched);
    setBatchSize(65536);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_.onItemsChanged = [this] {
        // A new listing drops the selection and starts again at the first line.
        model_->reset();
        scrollToTop();
        emit listed();
    };
    // The reading may run on the worker thread: the wait pointer is set on the
    // window's (GUI) thread.
    list_.onBusy = [this] {
        QMetaObject::invokeMethod(this, [] { QApplication::setOverrideCursor(Qt::WaitCursor); });
    };
    list_.onIdle = [] { QApplication::restoreOverrideCursor(); };
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::setRowPitch(int pitch, int top) {
    pitch_ = pitch;
    // The strip above the first row is the list's own, painted in its base
    // colour like the rows.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(top > 0);
    setViewportMargins(0, top, 0, 0);
    scheduleDelayedItemsLayout();
}

void TFileListBox::updateGeometries() {
    QListView::updateGeometries();
    if (pitch_ <= 0 || verticalScrollMode() != QAbstractItemView::ScrollPerItem) return;
    // A text box beside it scrolls one line further, to the empty line after
    // its last: so does the list, so that both stop at the same row.
    const int rows = viewport()->height() / pitch_;
    verticalScrollBar()->setMaximum(std::max(0, list_.count() + 1 - rows));
}

void TFileListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (list_.shown() || firstListingDue_) return;
    if (listAfterShow_) {
        firstListingDue_ = true;
        QTimer::singleShot(0, this, &TFileListBox::firstListing);
        return;
    }
    firstListing();
}

void TFileListBox::firstListing() {
    firstListingDue_ = false;
    if (list_.shown()) return;
    try {
        list_.show();
    } catch (...) {
        if (onShowError) onShowError(std::current_exception());
    }
}

} // namespace quill::app
