#pragma once
// The two readers behind decodePage, and what they share.
#include <cstdint>
#include <string>

#include "app/page/decode/page_decoder.h"

namespace quill::page {

// The page as stored: page.width/height before the orientation is applied.
DecodedPage decodeJpeg(ByteSource& source, const DecodeRequest& request, const Limits& limits);

namespace detail {
std::string sizeText(std::uint64_t width, std::uint64_t height);
// Throws TooLarge (or Damaged for an empty page) past the limits.
void checkSize(std::uint64_t width, std::uint64_t height, const Limits& limits);
// The largest whole reduction, at most `most`, that keeps the scale.
int factorFor(double scale, int most);
} // namespace detail

} // namespace quill::page
