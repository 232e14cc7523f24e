#include "filelist/file_list.h"

#include <atomic>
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

// Calls onIdle at the end of a listing whose reading called onBusy, also
// when the listing ends with an error.
class BusyScope {
public:
    explicit BusyScope(const FileList& list) : list_(list) {}
    ~BusyScope() {
        if (busy && list_.onIdle) list_.onIdle();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    std::atomic<bool> busy{false}; // set where the reading runs

private:
    const FileList& list_;
};

// Thrown from inside the reading to end it where it stands.
struct Stopped {};

} // namespace

FileList::FileList(std::string workingDirectory) : workingDirectory_(std::move(workingDirectory)) {}

const std::string& FileList::item(int i) const {
    if (i < 0 || i >= count())
        throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return (*items_)[static_cast<size_t>(i)];
}

bool FileList::setMask(const std::string& mask) {
    if (mask == mask_) return true;
    mask_ = mask;
    return list();
}

bool FileList::refresh() {
    return list();
}

void FileList::show() {
    shown_ = true;
    list();
}

bool FileList::list() {
    if (!shown_) return true;
    Listing listing;
    BusyScope busy(*this);
    const std::function<void()> busyNow = [&] {
        busy.busy = true;
        if (onBusy) onBusy();
    };
    const auto read = [&, dir = workingDirectory_, mask = mask_](platform::Progress* progress) {
        listing = ReadListing(dir, mask, progress, busyNow);
    };
    if (runReading)
        runReading(read);
    else
        read(nullptr);
    if (listing.stopped) return false;
    items_ = std::make_shared<const std::vector<std::string>>(std::move(listing.names));
    if (onItemsChanged) onItemsChanged();
    if (listing.full) throw EStringListError("Unable to insert a line");
    return true;
}

Listing ReadListing(const std::string& workingDirectory, const std::string& mask,
                    platform::Progress* progress, const std::function<void()>& onBusy) {
    platform::DirectorySystem& system = platform::directorySystem();
    if (const int err = system.changeDirectory(workingDirectory))
        throw EInOutError(platform::windowsErrorCode(err));

    std::vector<MaskPattern> patterns;
    for (const std::string& piece : splitMask(mask))
        patterns.emplace_back(piece);

    Listing listing;
    std::vector<std::string>& names = listing.names;
    const auto add = [&](std::string_view name, size_t hits) {
        for (; hits > 0; --hits) {
            if (names.size() == maxItems) {
                listing.full = true;
                return;
            }
            names.emplace_back(name);
            if (names.size() == busyAtName && onBusy) onBusy();
        }
    };
    // The entries whose type the reading did not tell, looked up after it
    // all at once, with the number of patterns each matched.
    std::vector<std::string> unresolved;
    std::vector<size_t> unresolvedHits;
    // One reading serves every pattern: a name is taken once per pattern it
    // matches, which is what a search per pattern would give once sorted. A
    // refused reading (no right to list the folder) lists nothing and shows no
    // message; one that breaks part-way would pass a partial batch off as the
    // whole, so it fails and the items of the last good listing stay.
    const auto take = [&](std::string_view name, platform::EntryType type) {
        if (progress) {
            if (progress->stopRequested()) throw Stopped();
            progress->advance();
        }
        // Hidden entries start with a dot; so do "." and "..".
        if (listing.full || name.empty() || name[0] == '.' ||
            type == platform::EntryType::directory)
            return;
        size_t hits = 0;
        for (const MaskPattern& pattern : patterns)
            if (pattern.matches(name)) ++hits;
        if (hits == 0) return;
        if (type == platform::EntryType::unresolved) {
            unresolved.emplace_back(name);
            unresolvedHits.push_back(hits);
            return;
        }
        add(name, hits);
    };
    try {
        const platform::ReadingEnd end = system.readCurrentDirectory(take);
        if (end.how == platform::ReadingEnd::How::broken)
            throw EInOutError(platform::windowsErrorCode(end.error));
    } catch (const Stopped&) {
        listing.stopped = true;
        return listing;
    }
    if (!unresolved.empty()) {
        if (progress) {
            progress->setStage(lookingUpTypes);
            progress->setDone(0);
            progress->setTotal(unresolved.size());
        }
        const std::vector<char> directory = system.lookUpDirectories(unresolved, progress);
        if (platform::stopRequested(progress)) {
            listing.stopped = true;
            return listing;
        }
        for (size_t i = 0; i < unresolved.size() && !listing.full; ++i)
            if (!directory[i]) add(unresolved[i], unresolvedHits[i]);
    }
    Collation().sort(names);
    return listing;
}

} // namespace quill::filelist
