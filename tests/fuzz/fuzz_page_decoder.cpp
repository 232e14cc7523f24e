// The page decoder on any bytes: it returns a picture whose pixels are all
// there and no larger than the page, or fails with one of its sentences; it
// never reads past the bytes, and the limits hold its memory and time.
#include <cstddef>
#include <cstdint>

#include "app/page/decode/page_decoder.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quill;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    page::Limits limits;
    limits.maxPixels = 16'000'000;
    limits.maxWorkBytes = 64u << 20;
    limits.maxScans = 50;
    limits.maxPages = 100;
    for (int box : {0, 64}) {
        page::MemorySource source(data, size);
        page::DecodeRequest request;
        request.boxWidth = box;
        request.boxHeight = box;
        request.scale = 1.0;
        try {
            const page::DecodedPage p = page::decodePage(source, request, limits);
            FUZZ_CHECK(p.picture.width > 0 && p.picture.height > 0);
            FUZZ_CHECK(p.picture.channels == 1 || p.picture.channels == 3);
            FUZZ_CHECK(p.picture.pixels.size() ==
                       p.picture.stride() * static_cast<size_t>(p.picture.height));
            FUZZ_CHECK(p.picture.width <= p.width && p.picture.height <= p.height);
            FUZZ_CHECK(uint64_t(p.width) * uint64_t(p.height) <= limits.maxPixels);
            FUZZ_CHECK(p.page == 0 && p.pages >= 1 && p.pages <= limits.maxPages);
        } catch (const page::PageError& e) {
            FUZZ_CHECK(e.kind() != page::Failure::Cancelled && *e.what() != 0);
        }
    }
    return 0;
}
