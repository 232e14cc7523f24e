#pragma once
// Pages decoded on a thread of their own, so the window never waits for a
// file: the newest request wins (a decoding no longer wanted stops between
// rows), the neighbours are read ahead, and a few decoded pages are kept,
// bounded in bytes. While requests come faster than pages decode, a page to
// show is not dropped twice in a row: the one begun after a dropped one
// finishes, so the view still shows a page every decode or so.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/page/decode/page_decoder.h"

namespace quill::page {

struct Want {
    std::string file; // the name's bytes, relative to the working directory
    int page = 0;
    int boxWidth = 0; // as DecodeRequest's
    int boxHeight = 0;
    int line = -1; // the asker's, handed back untouched
};

struct Loaded {
    Want want;
    std::shared_ptr<const DecodedPage> page; // null on failure
    Failure failure = Failure::Damaged;
    std::string message; // the sentence shown on failure
};

class PageLoader {
public:
    // `done` is called on the loader's thread for every page it finished.
    using Done = std::function<void(const Loaded&)>;
    explicit PageLoader(Done done, Limits limits = {}, std::size_t cacheBytes = 96u << 20,
                        std::size_t cacheEntries = 8);
    ~PageLoader();
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    // What is wanted now, the page shown first, then those read ahead; it
    // replaces every earlier want.
    void want(std::vector<Want> wants);
    // The kept page for a want (at its scale or finer), or null.
    std::shared_ptr<const DecodedPage> cached(const Want& want) const;
    // Drops the kept pages: the names may stand for other files now.
    void forget();
    // Whether nothing wanted is left to decode.
    bool idle() const;
    // The bytes of the kept pages.
    std::size_t keptBytes() const;

    // How a file is opened (tests and benchmarks replace it).
    std::function<std::unique_ptr<ByteSource>(const std::string&)> open;

private:
    struct Kept {
        std::string file;
        int page;
        std::shared_ptr<const DecodedPage> decoded;
    };
    void run();
    std::shared_ptr<const DecodedPage> findLocked(const Want& want) const;
    void keepLocked(const Want& want, std::shared_ptr<const DecodedPage> page);

    Done done_;
    Limits limits_;
    std::size_t cacheBytes_, cacheEntries_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Want> wants_;
    std::vector<bool> tried_; // of wants_, in this generation
    std::uint64_t generation_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    // The want being decoded, whether it is a page to show (not one read
    // ahead), and whether a newer want dropped it.
    Want running_;
    bool runningShown_ = false;
    bool runningDropped_ = false;
    // A page to show was dropped since the last one finished.
    bool starved_ = false;
    mutable std::list<Kept> kept_; // most recently used first
    std::thread thread_;
};

} // namespace quill::page
