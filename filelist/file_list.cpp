#include "filelist/file_list.h"

#include "platform/errors.h"

// Placeholder until the listing lands.
namespace quill::filelist {

FileList::FileList(std::string workingDirectory) : workingDirectory_(std::move(workingDirectory)) {}

const std::string& FileList::item(int i) const {
    if (i < 0 || i >= count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return items_[static_cast<size_t>(i)];
}

void FileList::setMask(const std::string& mask) {
    if (mask == mask_) return;
    mask_ = mask;
    list();
}

void FileList::refresh() { list(); }

void FileList::show() {
    shown_ = true;
    list();
}

void FileList::list() {
    if (!shown_) return;
    if (onItemsChanged) onItemsChanged();
}

} // namespace quill::filelist
