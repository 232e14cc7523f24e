#pragma once
// The batch: the names of the working directory's files that match the mask,
// in sorted order (see collation.h). Plain C++ on byte strings, reading the
// directory through platform/dir_listing.h; the list box shows it.
#include <functional>
#include <string>
#include <vector>

namespace quill::filelist {

inline constexpr const char* imageMask = "*.jpg;*.tif";
inline constexpr const char* allFilesMask = "*.*";

class FileList {
public:
    // Captures the working directory; lists nothing until shown.
    explicit FileList(std::string workingDirectory);

    const std::string& workingDirectory() const { return workingDirectory_; }
    const std::string& mask() const { return mask_; }
    bool shown() const { return shown_; }

    int count() const { return static_cast<int>(items_.size()); }
    // Throws EListError "List index out of bounds (%d)" outside 0..count-1.
    const std::string& item(int i) const;
    const std::vector<std::string>& items() const { return items_; }

    // Stores the mask and lists when the text differs from the mask in force
    // (byte for byte). A listing that fails leaves the new mask in force.
    void setMask(const std::string& mask);
    // Lists with the mask in force (when shown).
    void refresh();
    // The first showing: marks the list shown and lists.
    void show();

    // onBusy: a listing took its 101st name and wants the wait pointer;
    // onIdle: that listing ended (also by an error). onItemsChanged: after
    // every replacement of the items.
    std::function<void()> onBusy;
    std::function<void()> onIdle;
    std::function<void()> onItemsChanged;

private:
    // A listing (only once shown) makes the working directory current, failing
    // with EInOutError and the items untouched when it cannot; then it replaces
    // the items with the matching names: no directories, no hidden entries (a
    // leading dot), a link by what it leads to, a dangling link listed. A
    // reading that the system breaks part-way fails the same way.
    void list();

    std::string workingDirectory_;
    std::string mask_ = imageMask;
    std::vector<std::string> items_;
    bool shown_ = false;
};

} // namespace quill::filelist
