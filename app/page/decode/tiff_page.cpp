/*
 * Reads one page of a TIFF through libtiff and shrinks it by a whole factor while its rows arrive.
 * libtiff gets its bytes from the ByteSource through the callbacks on Handle, which also collect
 * errors, and Tiff owns the libtiff handle and turns a failure into an exception. decodeTiff
 * checks the page's size and layout first, then feeds plain strips to a Reducer row by row; other
 * layouts go through libtiff's RGBA raster of the whole page. The picture stays in stored order,
 * to be turned by the caller.
 */
#include "app/page/decode/tiff_page.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include <tiffio.h>

#include "app/page/decode/jpeg_page.h"

namespace quill::page {

namespace {

// libtiff reads through these, from the ByteSource; a failure of the source
// is kept and thrown once libtiff has returned.
struct Handle {
    ByteSource* from = nullptr;
    // A ByteSource has no position of its own, while libtiff seeks and then reads, so the position
    // is kept here.
    std::uint64_t pos = 0;
    std::exception_ptr failure;
    bool errors = false; // libtiff reported an error
    std::string firstError;
};

tmsize_t readProc(thandle_t h, void* to, tmsize_t n) {
    auto* handle = static_cast<Handle*>(h);
    if (n <= 0) return 0;
    // An exception must not cross libtiff's C frames. It is stored and becomes -1, a failed read
    // to libtiff, and Tiff::fail throws it again.
    try {
        const std::size_t got = handle->from->readAt(handle->pos, to, static_cast<std::size_t>(n));
        handle->pos += got;
        return static_cast<tmsize_t>(got);
    } catch (...) {
        handle->failure = std::current_exception();
        return -1;
    }
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return -1;
}

// The offset is unsigned, and a negative step from the current position still works by wrapping
// modulo 2^64. A position past the end is accepted; the next read there returns 0 and sets
// pastEnd.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
    auto* handle = static_cast<Handle*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = handle->pos;
    else if (whence == SEEK_END) {
        try {
            base = handle->from->size();
        } catch (...) {
            handle->failure = std::current_exception();
            return static_cast<toff_t>(-1);
        }
    }
    handle->pos = base + offset;
    return handle->pos;
}

// The source belongs to the caller, so TIFFClose leaves it open.
int closeProc(thandle_t) {
    return 0;
}

// Zero alone would look like an empty file; the stored failure tells the two apart in Tiff::fail.
toff_t sizeProc(thandle_t h) {
    auto* handle = static_cast<Handle*>(h);
    try {
        return handle->from->size();
    } catch (...) {
        handle->failure = std::current_exception();
        return 0;
    }
}

// Zero tells libtiff that there is no mapping, so it keeps to readProc.
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

// Returning 1 keeps libtiff from going on to its global handler, so the message stays with this
// handle.
int errorHandler(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* handle = static_cast<Handle*>(user);
    if (!handle->errors) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        handle->firstError = text;
    }
    handle->errors = true;
    return 1;
}

// Swallowed without setting `errors`: a page with odd tags but readable rows is still shown.
int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Sums the rows of a page into cells of factor × factor pixels and writes
// each finished row of cells as their averages.
class Reducer {
public:
    // Rounds up, so a partial cell at the right or bottom edge gets a pixel: width 10 with factor
    // 4 gives 3 cells, the last one 2 pixels wide.
    Reducer(int width, int height, int channels, int factor, const Limits& limits)
        : width_(width), height_(height), channels_(channels), factor_(factor) {
        out_.width = (width + factor - 1) / factor;
        out_.height = (height + factor - 1) / factor;
        out_.channels = channels;
        const std::size_t bytes = out_.stride() * static_cast<std::size_t>(out_.height);
        if (bytes > limits.maxWorkBytes)
            throw PageError(
                Failure::TooLarge,
                failureText(Failure::TooLarge,
                            detail::sizeText(std::uint64_t(width), std::uint64_t(height))));
        out_.pixels.resize(bytes);
        sums_.assign(out_.stride(), 0);
    }

    // One row of 8-bit samples, `step` bytes from one pixel to the next.
    void addRow(const std::uint8_t* row, int step, bool invert) {
        // Nothing to average, so the row goes straight to the output and the sums stay untouched.
        if (factor_ == 1) {
            std::uint8_t* to = outRow();
            for (int x = 0; x < width_; ++x)
                for (int c = 0; c < channels_; ++c) {
                    // `step` may exceed channels_: samples past the colour ones, such as alpha,
                    // are skipped.
                    const std::uint8_t v = row[std::size_t(x) * std::size_t(step) + std::size_t(c)];
                    to[std::size_t(x) * std::size_t(channels_) + std::size_t(c)] =
                        invert ? std::uint8_t(255 - v) : v;
                }
            finishRow(false);
            return;
        }
        for (int x = 0; x < width_; ++x) {
            // Pixel x falls into cell x / factor_: with factor 4, pixels 4 to 7 add to cell 1.
            std::uint32_t* cell = &sums_[std::size_t(x / factor_) * std::size_t(channels_)];
            const std::uint8_t* p = row + std::size_t(x) * std::size_t(step);
            for (int c = 0; c < channels_; ++c)
                cell[c] += invert ? 255u - p[c] : p[c];
        }
        finishRow(true);
    }

    // One row of packed bits, most significant first; `inkIsOne`: a set bit
    // is black (white is zero, as fax pages store it).
    void addBits(const std::uint8_t* row, bool inkIsOne) {
        // The sums count black pixels here.
        const int bytes = (width_ + 7) / 8;
        for (int i = 0; i < bytes; ++i) {
            // Turned so that a set bit means black whichever way the file stores it, in the low
            // eight bits only.
            unsigned b = inkIsOne ? row[i] : 0xFFu & ~unsigned(row[i]);
            const int x0 = i * 8;
            // Padding must not count as ink. With width 13 the second byte has x0 = 8, so the
            // shift is 3 and the five high bits remain.
            if (x0 + 8 > width_) b &= 0xFFu << (x0 + 8 - width_); // the bits past the edge
            if (!b) continue;
            // `last` may lie beyond the final cell, but only for bits masked off above, so no sum
            // past the end is touched.
            const int first = x0 / factor_, last = (x0 + 7) / factor_;
            // A byte that lies in one cell is counted at once: with factor 16, bytes 0 and 1 both
            // go to cell 0.
            if (first == last) {
                sums_[std::size_t(first)] += static_cast<std::uint32_t>(std::popcount(b));
                continue;
            }
            // The byte straddles cells: with factor 3 its pixels 0 to 2, 3 to 5 and 6 to 7 go to
            // three of them.
            for (int k = 0; k < 8; ++k)
                if (b & (0x80u >> k)) ++sums_[std::size_t((x0 + k) / factor_)];
        }
        ++rowsSummed_;
        // The last band may have fewer than factor_ rows. It is closed at the last row and divided
        // by the rows really summed, or the bottom edge would come out too light.
        if (rowsSummed_ == factor_ || y_ + 1 == height_) {
            std::uint8_t* to = outRow();
            for (int cx = 0; cx < out_.width; ++cx) {
                const std::uint32_t cells =
                    std::uint32_t(cellWidth(cx)) * std::uint32_t(rowsSummed_);
                // Share of ink turned into grey: 4 black pixels in a cell of 16 give 4 * 255 / 16
                // = 63, so 255 - 63 = 192.
                to[cx] = static_cast<std::uint8_t>(255u - sums_[std::size_t(cx)] * 255u / cells);
            }
            std::fill(sums_.begin(), sums_.end(), 0u);
            rowsSummed_ = 0;
        }
        ++y_;
    }

    // Moves the picture out, so no row may be added afterwards.
    Picture take() { return std::move(out_); }

private:
    // The last cell may be narrower: with width 10 and factor 4, cell 2 has min(4, 10 - 8) = 2
    // pixels.
    int cellWidth(int cx) const { return std::min(factor_, width_ - cx * factor_); }
    std::uint8_t* outRow() {
        return out_.pixels.data() + std::size_t(y_ / factor_) * out_.stride();
    }
    // y_ is still the index of the row just added, which outRow and the test for the last row rely
    // on, so it is raised at the very end.
    void finishRow(bool summed) {
        ++rowsSummed_;
        if (summed && (rowsSummed_ == factor_ || y_ + 1 == height_)) {
            std::uint8_t* to = outRow();
            for (int cx = 0; cx < out_.width; ++cx) {
                const std::uint32_t cells =
                    std::uint32_t(cellWidth(cx)) * std::uint32_t(rowsSummed_);
                for (int c = 0; c < channels_; ++c) {
                    const std::size_t i = std::size_t(cx) * std::size_t(channels_) + std::size_t(c);
                    to[i] = static_cast<std::uint8_t>(sums_[i] / cells);
                }
            }
            // The next band starts from zero, or it would carry the ink of this one.
            std::fill(sums_.begin(), sums_.end(), 0u);
        }
        if (rowsSummed_ == factor_ || y_ + 1 == height_) rowsSummed_ = 0;
        ++y_;
    }

    int width_, height_, channels_, factor_;
    int y_ = 0;
    int rowsSummed_ = 0;
    Picture out_;
    // One row of cells. 32 bits just suffice at the largest factor decodeTiff asks for: 4096 *
    // 4096 * 255 = 4,278,190,080, below 2^32. A higher cap would need wider sums.
    std::vector<std::uint32_t> sums_;
};

class Tiff {
public:
    Tiff(ByteSource& from, const Limits& limits) {
        handle_.from = &from;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        // Bounds each single allocation inside libtiff, so a size claimed by the file cannot make
        // it take more than this at once.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(limits.maxWorkBytes));
        TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &handle_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, &handle_);
        // "m": no mapping; "h": the first directory is read when asked.
        tif_ = TIFFClientOpenExt("page", "rm", &handle_, readProc, writeProc, seekProc, closeProc,
                                 sizeProc, mapProc, unmapProc, options);
        // The options are needed only while opening, and are freed before fail() can throw.
        TIFFOpenOptionsFree(options);
        if (!tif_) fail();
    }
    ~Tiff() {
        if (tif_) TIFFClose(tif_);
    }
    // libtiff holds the address of handle_, and the destructor closes tif_, so a copy would close
    // it twice.
    Tiff(const Tiff&) = delete;
    Tiff& operator=(const Tiff&) = delete;

    TIFF* get() const { return tif_; }

    // Throws what the failure so far was.
    [[noreturn]] void fail() {
        // From the most exact cause to the least: the source's own exception, then a read past the
        // end, then plain damage.
        if (handle_.failure) std::rethrow_exception(handle_.failure);
        if (handle_.from->pastEnd)
            throw PageError(Failure::CutShort, failureText(Failure::CutShort));
        throw PageError(Failure::Damaged, failureText(Failure::Damaged));
    }
    // Asked beside the return values, so an error told only to the handler still ends the page.
    bool failed() const { return handle_.errors || handle_.failure; }

private:
    Handle handle_;
    TIFF* tif_ = nullptr;
};

// T must be the type libtiff stores for the tag, since the pointer goes through variable arguments
// unchecked: 32 bits for width and length, 16 for the others read here. A wrong size would write
// past the value or fill only part of it.
template <typename T> T field(TIFF* tif, ttag_t tag, T fallback) {
    T value = fallback;
    if (!TIFFGetFieldDefaulted(tif, tag, &value)) return fallback;
    return value;
}

[[noreturn]] void unsupported(const std::string& what) {
    throw PageError(Failure::Unsupported, failureText(Failure::Unsupported, what));
}

} // namespace

DecodedPage decodeTiff(ByteSource& from, const DecodeRequest& request, const Limits& limits) {
    Tiff tiff(from, limits);
    TIFF* tif = tiff.get();
    DecodedPage page;
    // The count is capped, so a page beyond maxPages ends as NoPage even if the file has it.
    page.pages = std::clamp(static_cast<int>(TIFFNumberOfDirectories(tif)), 1, limits.maxPages);
    if (request.page < 0 || request.page >= page.pages)
        throw PageError(Failure::NoPage, failureText(Failure::NoPage));
    if (request.page > 0 && !TIFFSetDirectory(tif, static_cast<tdir_t>(request.page))) tiff.fail();
    page.page = request.page;

    const std::uint32_t width = field<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    const std::uint32_t height = field<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    // Must come before the casts to int and before any buffer is sized from these numbers.
    detail::checkSize(width, height, limits);
    page.width = static_cast<int>(width);
    page.height = static_cast<int>(height);
    const auto orientation = field<std::uint16_t>(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    page.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;

    const auto compression = field<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Tested up front, so a codec this libtiff was built without is named to the user instead of
    // ending as damaged data.
    if (!TIFFIsCODECConfigured(compression))
        unsupported("сжатие с кодом " + std::to_string(compression) + " не поддерживается");
    const auto bits = field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    const auto samples = field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const auto planar = field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // Without the tag, one-bit pages are taken as fax does, with zero as white, and deeper ones
    // with zero as black.
    if (!hasPhotometric) photometric = bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
    // libtiff converts the colours itself here. The mode must be set before the scanline size is
    // asked, as it changes how many bytes a row takes.
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }
    const bool turned = page.orientation >= 5;
    // The box is meant for the upright page, so the stored sides are exchanged for orientations 5
    // to 8. The cap of 4096 keeps the Reducer's 32-bit sums from overflowing.
    const int factor = detail::factorFor(
        wantedScale(request, turned ? page.height : page.width, turned ? page.width : page.height),
        1 << 12);
    const auto cancelled = [&] { return request.cancelled && request.cancelled(); };
    // With a single sample, separate planes and interleaved samples are the same layout.
    const bool contig = planar == PLANARCONFIG_CONTIG || samples == 1;
    const bool grey =
        photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    const bool rgb = photometric == PHOTOMETRIC_RGB && samples >= 3;
    const bool palette = photometric == PHOTOMETRIC_PALETTE && samples == 1 && bits == 8;

    // The layouts whose scanline can be used as it comes: one-bit grey, or 8-bit grey, RGB and
    // palette, in strips with interleaved samples.
    if (!TIFFIsTiled(tif) && contig && samples <= 16 &&
        ((bits == 1 && grey && samples == 1) || (bits == 8 && (grey || rgb || palette)))) {
        // Row by row, each summed into the picture at once.
        const std::uint64_t lineBytes = TIFFScanlineSize64(tif);
        if (lineBytes == 0 || lineBytes > limits.maxWorkBytes) tiff.fail();
        std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
        const int channels = rgb || palette ? 3 : 1;
        Reducer reducer(page.width, page.height, channels, factor, limits);
        std::vector<std::uint8_t> mapped;
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        bool wide = false; // colour map entries of 16 bits, not 8
        if (palette) {
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) tiff.fail();
            // Some files store colour map values as 0 to 255 instead of 0 to 65535. One entry
            // above 255 settles it for the whole map; shifting a narrow map by 8 would turn every
            // colour black.
            for (int i = 0; i < 256; ++i)
                wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
            mapped.resize(std::size_t(page.width) * 3);
        }
        // Rows are read in ascending order, as compressed strips unpack only forwards and the
        // Reducer counts its rows itself.
        for (std::uint32_t y = 0; y < height; ++y) {
            if (cancelled()) throw PageError(Failure::Cancelled, failureText(Failure::Cancelled));
            if (TIFFReadScanline(tif, line.data(), y, 0) < 0 || tiff.failed()) tiff.fail();
            if (bits == 1) {
                reducer.addBits(line.data(), photometric == PHOTOMETRIC_MINISWHITE);
            } else if (palette) {
                // In a wide map 65535 >> 8 gives 255; a narrow one is used unshifted.
                const int shift = wide ? 8 : 0;
                for (int x = 0; x < page.width; ++x) {
                    const std::uint8_t v = line[std::size_t(x)];
                    mapped[std::size_t(x) * 3] = static_cast<std::uint8_t>(red[v] >> shift);
                    mapped[std::size_t(x) * 3 + 1] = static_cast<std::uint8_t>(green[v] >> shift);
                    mapped[std::size_t(x) * 3 + 2] = static_cast<std::uint8_t>(blue[v] >> shift);
                }
                reducer.addRow(mapped.data(), 3, false);
            } else {
                // The step is the sample count, so RGB with alpha moves 4 bytes per pixel and uses
                // 3. Grey stored with zero as white is inverted.
                reducer.addRow(line.data(), samples, photometric == PHOTOMETRIC_MINISWHITE);
            }
        }
        page.picture = reducer.take();
        return page;
    }

    // Any other layout (tiles, planes, 16 bits, CMYK, ...): libtiff's own
    // RGBA reading of the whole page, where it fits the memory bound.
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tif, why)) unsupported("такое устройство файла не поддерживается");
    // The raster takes 4 bytes per pixel whatever the factor, so the default bound of 256 MiB
    // admits 67,108,864 pixels, such as 8192 × 8192.
    if (std::uint64_t(width) * height * 4 > limits.maxWorkBytes)
        throw PageError(Failure::TooLarge,
                        failureText(Failure::TooLarge, detail::sizeText(width, height)));
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 1, why)) tiff.fail();
    // Releases the image state on every way out, exceptions included. Declared after `tiff`, it is
    // destroyed first, while the TIFF is still open.
    struct End {
        TIFFRGBAImage* img;
        ~End() { TIFFRGBAImageEnd(img); }
    } end{&img};
    img.req_orientation = img.orientation; // stored order: turned upright below
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    if (!TIFFRGBAImageGet(&img, raster.data(), width, height) || tiff.failed()) tiff.fail();
    // The raster is filled by one call that cannot be interrupted from here, so the request is
    // asked once it returns.
    if (cancelled()) throw PageError(Failure::Cancelled, failureText(Failure::Cancelled));
    Reducer reducer(page.width, page.height, 3, factor, limits);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Widened before multiplying, so the index is not reckoned in 32 bits where size_t is
        // wider.
        const std::uint32_t* from32 = raster.data() + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = from32[x];
            // Over white, as the page is shown.
            const unsigned a = TIFFGetA(p);
            row[std::size_t(x) * 3] = static_cast<std::uint8_t>(TIFFGetR(p) + (255 - a));
            row[std::size_t(x) * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(p) + (255 - a));
            row[std::size_t(x) * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(p) + (255 - a));
        }
        reducer.addRow(row.data(), 3, false);
    }
    page.picture = reducer.take();
    return page;
}

} // namespace quill::page
