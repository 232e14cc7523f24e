#pragma once
// The batch: the names of the working directory's files that match the mask,
// in sorted order (see collation.h). Plain C++ on byte strings, reading the
// directory through platform/dir_listing.h; the list box shows it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/progress.h"

namespace quill::filelist {

inline constexpr const char* imageMask = "*.jpg;*.tif";
inline constexpr const char* allFilesMask = "*.*";

// The stages of a listing's progress (platform::Progress::stage): the reading
// of the folder, whose size is not known before its end, then the look-ups of
// the entries whose type the reading did not tell, out of their number.
enum ListingStage : int { readingFolder = 0, lookingUpTypes = 1 };

// What one reading of the folder gives, ready to become the items.
struct Listing {
    std::vector<std::string> names; // in sorted order
    bool full = false;              // the list box takes no more names
    bool stopped = false;           // asked to stop: nothing to take
};

// The reading a listing makes, on plain values: makes the working directory
// current (EInOutError when it cannot), reads it and sorts the names taken
// under `mask`. Runs on any thread; `onBusy` is called on it when the 101st
// name is taken.
Listing ReadListing(const std::string& workingDirectory, const std::string& mask,
                    platform::Progress* progress = nullptr,
                    const std::function<void()>& onBusy = {});

class FileList {
public:
    // Captures the working directory; lists nothing until shown.
    explicit FileList(std::string workingDirectory);

    const std::string& workingDirectory() const { return workingDirectory_; }
    const std::string& mask() const { return mask_; }
    bool shown() const { return shown_; }

    int count() const { return static_cast<int>(items_->size()); }
    // Throws EListError "List index out of bounds (%d)" outside 0..count-1.
    const std::string& item(int i) const;
    const std::vector<std::string>& items() const { return *items_; }
    // The same names, held for as long as the caller keeps them, also on
    // another thread: a listing replaces the list's items, never changes them.
    std::shared_ptr<const std::vector<std::string>> sharedItems() const { return items_; }

    // Stores the mask and lists when the text differs from the mask in force
    // (byte for byte). A listing that fails or stops leaves the new mask in
    // force. False when its listing was asked to stop.
    bool setMask(const std::string& mask);
    // Lists with the mask in force (when shown). False when the listing was
    // asked to stop: the items of the last good listing stay.
    bool refresh();
    // The first showing: marks the list shown and lists.
    void show();

    // onBusy: a listing took its 101st name and wants the wait pointer;
    // onIdle: that listing ended (also by an error), after its items came.
    // onBusy is called where the reading runs. onItemsChanged: after every
    // replacement of the items.
    std::function<void()> onBusy;
    std::function<void()> onIdle;
    std::function<void()> onItemsChanged;

    // Runs a listing's reading and returns when it has ended, handing on its
    // failure; the window runs it on a worker thread. Unset: run here, unstoppable.
    using ReadingRunner = std::function<void(const std::function<void(platform::Progress*)>&)>;
    ReadingRunner runReading;

private:
    // A listing (only once shown) makes the working directory current, failing
    // with EInOutError and the items untouched when it cannot; then it replaces
    // the items with the matching names: no directories, no hidden entries (a
    // leading dot), a link by what it leads to, a dangling link listed. A
    // reading that the system breaks part-way fails the same way. False when
    // stopped.
    bool list();

    std::string workingDirectory_;
    std::string mask_ = imageMask;
    std::shared_ptr<const std::vector<std::string>> items_ =
        std::make_shared<const std::vector<std::string>>();
    bool shown_ = false;
};

} // namespace quill::filelist
