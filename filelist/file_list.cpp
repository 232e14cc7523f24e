#include "filelist/file_list.h"

#include <limits>

#include "filelist/collation.h"
#include "filelist/mask.h"
#include "platform/dir_listing.h"
#include "platform/errors.h"
#include "platform/win_error.h"

namespace quill::filelist {
namespace {

// The list box stops taking lines long before memory runs out.
constexpr size_t maxItems = static_cast<size_t>(std::numeric_limits<int>::max());

// The name whose arrival turns the pointer into the wait pointer.
constexpr size_t busyAtName = 101;

// Calls onIdle at the end of a listing that called onBusy, also when the
// listing ends with an error.
class BusyScope {
public:
    explicit BusyScope(const FileList& list) : list_(list) {}
    ~BusyScope() {
        if (busy_ && list_.onIdle) list_.onIdle();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    void start() {
        if (busy_) return;
        busy_ = true;
        if (list_.onBusy) list_.onBusy();
    }

private:
    const FileList& list_;
    bool busy_ = false;
};

} // namespace

FileList::FileList(std::string workingDirectory) : workingDirectory_(std::move(workingDirectory)) {}

const std::string& FileList::item(int i) const {
    if (i < 0 || i >= count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return items_[static_cast<size_t>(i)];
}

void FileList::setMask(const std::string& mask) {
    if (mask == mask_) return;
    mask_ = mask;
    list();
}

void FileList::refresh() {
    list();
}

void FileList::show() {
    shown_ = true;
    list();
}

void FileList::list() {
    if (!shown_) return;
    platform::DirectorySystem& system = platform::directorySystem();
    if (const int err = system.changeDirectory(workingDirectory_))
        throw EInOutError(platform::windowsErrorCode(err));

    std::vector<MaskPattern> patterns;
    for (const std::string& piece : splitMask(mask_))
        patterns.emplace_back(piece);

    BusyScope busy(*this);
    std::vector<std::string> names;
    bool full = false;
    // One reading serves every pattern: a name is taken once per pattern it
    // matches, which is what a search per pattern would give once sorted. A
    // refused reading (no right to list the folder) lists nothing and shows no
    // message; one that breaks part-way would pass a partial batch off as the
    // whole, so it fails and the items of the last good listing stay.
    const auto take = [&](std::string_view name, platform::EntryType type) {
        // Hidden entries start with a dot; so do "." and "..".
        if (full || name.empty() || name[0] == '.' || type == platform::EntryType::directory)
            return;
        size_t hits = 0;
        for (const MaskPattern& pattern : patterns)
            if (pattern.matches(name)) ++hits;
        if (hits == 0) return;
        if (type == platform::EntryType::unresolved && system.isDirectory(name)) return;
        for (; hits > 0; --hits) {
            if (names.size() == maxItems) {
                full = true;
                return;
            }
            names.emplace_back(name);
            if (names.size() == busyAtName) busy.start();
        }
    };
    const platform::ReadingEnd end = system.readCurrentDirectory(take);
    if (end.how == platform::ReadingEnd::How::broken)
        throw EInOutError(platform::windowsErrorCode(end.error));

    Collation().sort(names);
    items_ = std::move(names);
    if (onItemsChanged) onItemsChanged();
    if (full) throw EStringListError("Unable to insert a line");
}

} // namespace quill::filelist
