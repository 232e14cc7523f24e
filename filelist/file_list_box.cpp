#include "filelist/file_list_box.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QShowEvent>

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
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= list_.count()) return {};
        const std::u16string text = platform::decodeForDisplay(list_.items()[size_t(index.row())]);
        return QString::fromStdU16String(text);
    }
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    const FileList& list_;
};

TFileListBox::TFileListBox(QWidget* parent, std::string workingDirectory)
    : QListView(parent), list_(std::move(workingDirectory)), model_(new FileListModel(list_, this)) {
    setModel(model_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_.onItemsChanged = [this] { model_->reset(); };
    list_.onBusy = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    list_.onIdle = [] { QApplication::restoreOverrideCursor(); };
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    if (list_.shown()) return;
    try {
        list_.show();
    } catch (...) {
        if (onShowError) onShowError(std::current_exception());
    }
}

} // namespace quill::filelist
