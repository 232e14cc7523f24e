/*
 * Decodes wanted pages on one worker thread and keeps the recent ones. want() replaces the list
 * and wakes run(), which takes the first want neither tried nor kept, decodes it without the lock,
 * stores the page and calls done_. mutex_ guards the list, the cache and the running flags, and
 * the methods ending in Locked expect it to be held. A decoding is stopped through
 * runningDropped_, which the decoder polls by its cancelled callback.
 */
#include "app/page/decode/page_loader.h"

#include <algorithm>

namespace quill::page {

namespace {
DecodeRequest request(const Want& want) {
    DecodeRequest r;
    r.page = want.page;
    r.boxWidth = want.boxWidth;
    r.boxHeight = want.boxHeight;
    return r;
}

// `line` is not compared: the same page asked for from another line needs no new decoding.
bool same(const Want& a, const Want& b) {
    return a.file == b.file && a.page == b.page && a.boxWidth == b.boxWidth &&
           a.boxHeight == b.boxHeight;
}
} // namespace

PageLoader::PageLoader(Done done, Limits limits, std::size_t cacheBytes, std::size_t cacheEntries)
    : done_(std::move(done)), limits_(limits), cacheBytes_(cacheBytes),
      cacheEntries_(cacheEntries) {
    // The callback locks mutex_, so `open` must be called without it held.
    open = [this](const std::string& file) -> std::unique_ptr<ByteSource> {
        return openPageFile(file, 64u << 20, [this] {
            std::lock_guard guard(mutex_);
            return runningDropped_;
        });
    };
    // Started last, once the members and `open` that run() uses are set.
    thread_ = std::thread([this] { run(); });
}

PageLoader::~PageLoader() {
    {
        std::lock_guard lock(mutex_);
        // Raising both flags ends the wait as well as a decoding under way, at its next poll. The
        // join must come before the members that the thread uses are destroyed.
        stop_ = true;
        runningDropped_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PageLoader::want(std::vector<Want> wants) {
    {
        std::lock_guard lock(mutex_);
        // Say A is being decoded to be shown and B is wanted: A is dropped and starved_ set. If C
        // is wanted while B is decoded, B is left to finish, which clears starved_.
        if (!busy_) {
        } else if (std::any_of(wants.begin(), wants.end(),
                               [&](const Want& w) { return same(w, running_); })) {
            runningDropped_ = false;
        } else if (!runningDropped_) {
            // A page to show that was begun in place of a dropped one
            // finishes: dropping each for the next would show none while
            // the requests outrun the decoder.
            if (!runningShown_)
                runningDropped_ = true;
            else if (!starved_)
                runningDropped_ = starved_ = true;
        }
        wants_ = std::move(wants);
        // Each new list gives every want a fresh try, including pages that failed before.
        tried_.assign(wants_.size(), false);
        ++generation_;
    }
    wake_.notify_all();
}

std::shared_ptr<const DecodedPage> PageLoader::cached(const Want& want) const {
    std::lock_guard lock(mutex_);
    return findLocked(want);
}

void PageLoader::forget() {
    std::lock_guard lock(mutex_);
    kept_.clear();
    // The running decoding is dropped too, or its page, read under the old name, would enter the
    // emptied cache.
    runningDropped_ = busy_;
    tried_.assign(wants_.size(), false);
}

// A want that was tried and failed counts as done.
bool PageLoader::idle() const {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    for (std::size_t i = 0; i < wants_.size(); ++i)
        if (!tried_[i] && !findLocked(wants_[i])) return false;
    return true;
}

std::size_t PageLoader::keptBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const Kept& k : kept_)
        bytes += k.decoded->bytes();
    return bytes;
}

std::shared_ptr<const DecodedPage> PageLoader::findLocked(const Want& want) const {
    // A page at full scale serves any box, since nothing finer can be had; the factor 0.999
    // forgives rounding.
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->file == want.file && it->page == want.page &&
            (it->decoded->scale >=
                 0.999 * wantedScale(request(want), it->decoded->width, it->decoded->height) ||
             it->decoded->scale >= 1.0)) {
            // A hit moves to the front, which changes kept_ even in a const method and so needs
            // the lock.
            kept_.splice(kept_.begin(), kept_, it);
            return kept_.front().decoded;
        }
    return nullptr;
}

void PageLoader::keepLocked(const Want& want, std::shared_ptr<const DecodedPage> page) {
    kept_.remove_if([&](const Kept& k) { return k.file == want.file && k.page == want.page; });
    kept_.push_front({want.file, want.page, std::move(page)});
    // The newest stays even when it alone is over the bound.
    std::size_t bytes = 0, n = 0;
    // Erased pages stay in the count, so once a bound is passed all older ones go too: with 40,
    // 50, 30 and 2 MiB against 96, the last two are erased.
    for (auto it = kept_.begin(); it != kept_.end();) {
        bytes += it->decoded->bytes();
        ++n;
        if (n > 1 && (bytes > cacheBytes_ || n > cacheEntries_))
            it = kept_.erase(it);
        else
            ++it;
    }
}

void PageLoader::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::size_t next = wants_.size();
        // The predicate leaves `next` at the want it found, for use after the wait.
        wake_.wait(lock, [&] {
            if (stop_) return true;
            for (next = 0; next < wants_.size(); ++next)
                if (!tried_[next] && !findLocked(wants_[next])) return true;
            return false;
        });
        if (stop_) return;
        // Marked before decoding, so a page that fails is not tried again in a loop.
        tried_[next] = true;
        // A copy, because want() may replace the list once the lock is released.
        const Want want = wants_[next];
        running_ = want;
        runningShown_ = next == 0;
        runningDropped_ = false;
        busy_ = true;
        // The cancelled callbacks take mutex_ on this same thread, so holding it here would
        // deadlock.
        lock.unlock();

        Loaded loaded;
        loaded.want = want;
        try {
            std::unique_ptr<ByteSource> source = open(want.file);
            DecodeRequest r = request(want);
            r.cancelled = [this] {
                std::lock_guard guard(mutex_);
                return runningDropped_;
            };
            loaded.page = std::make_shared<const DecodedPage>(decodePage(*source, r, limits_));
        } catch (const PageError& e) {
            loaded.failure = e.kind();
            loaded.message = e.what();
        } catch (const std::bad_alloc&) {
            loaded.failure = Failure::TooLarge;
            loaded.message = failureText(Failure::TooLarge);
        } catch (const std::exception&) {
            loaded.failure = Failure::Damaged;
            loaded.message = failureText(Failure::Damaged);
        }

        lock.lock();
        busy_ = false;
        // A drop can arrive after the last poll, so a complete page may still be unwanted here.
        if (loaded.page && !runningDropped_) keepLocked(want, loaded.page);
        const bool dropped = runningDropped_ || loaded.failure == Failure::Cancelled;
        if (!dropped && runningShown_) starved_ = false;
        lock.unlock();
        // Called without the lock, so the receiver may call want() or cached().
        if (!dropped) done_(loaded);
        lock.lock();
    }
}

} // namespace quill::page
