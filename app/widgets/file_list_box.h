#pragma once
// FileListBox1: shows a FileList, one plain line per name, decoded losslessly.
#include <QListView>
#include <exception>
#include <functional>
#include <memory>

#include "filelist/file_list.h"

namespace quill::app {

class FileListModel;

class TFileListBox : public QListView {
    Q_OBJECT
public:
    TFileListBox(QWidget* parent, std::string workingDirectory);
    ~TFileListBox() override;

    filelist::FileList& list() { return list_; }
    const filelist::FileList& list() const { return list_; }

    // Every item `pitch` pixels high and the first one `top` pixels below the
    // frame, so that the rows stand level with a text box's lines beside it.
    void setRowPitch(int pitch, int top);
    int rowPitch() const { return pitch_; }

    // A failure of the first listing, which runs outside every command.
    std::function<void(std::exception_ptr)> onShowError;

    // The first listing right after the box is first shown, from the event
    // loop, rather than inside the showing: a window whose listing runs on a
    // worker thread is on the screen meanwhile.
    void setListAfterShow(bool later) { listAfterShow_ = later; }

signals:
    // After every listing that replaced the items, the same names or others.
    void listed();

protected:
    void showEvent(QShowEvent* event) override;
    void updateGeometries() override;

private:
    filelist::FileList list_;
    FileListModel* model_;
    void firstListing();

    int pitch_ = 0; // 0: the text height of the font
    bool listAfterShow_ = false;
    bool firstListingDue_ = false;
};

} // namespace quill::app
