#pragma once
#include "app/page/decode/page_decoder.h"

namespace quill::page {

// The page as stored: page.width/height before the orientation is applied.
DecodedPage decodeTiff(ByteSource& source, const DecodeRequest& request, const Limits& limits);

} // namespace quill::page
