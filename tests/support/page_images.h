/*
 * Draws a synthetic sheet one row at a time and encodes it with libjpeg or libtiff. testPage
 * gathers the rows into a picture, which jpegBytes and tiffBytes turn into a file image held in a
 * string; writePageFile asks for the rows itself and keeps just one at a time. Each row depends
 * only on its arguments, so rows can be made in any order and come out the same. Both JPEG writers
 * leave a libjpeg error by longjmp, and tiffBytes gives libtiff a growing string in place of a
 * file.
 */
#pragma once
// Scans made in memory for the page window's tests, benchmarks and fuzz
// seeds: JPEG (with an EXIF orientation, progressive or not) and TIFF of any
// compression libtiff writes (none, LZW, Deflate, JPEG, CCITT G3 and G4),
// one page or several.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "app/page/decode/page_decoder.h"

namespace quill::testing {

// Row y of a test page: a white sheet with a black frame, lines of "text"
// in the lower three quarters, and a filled marker square in its top-left
// corner (red in colour, dark in grey) of a fifth of the width. `noise`
// adds the grain of a scanner (0: none), the same on every run.
inline void pageRow(int width, int height, int channels, bool bilevel, int y, uint8_t* out,
                    int noise = 0) {
    // The lower bound of 1 keeps the marker and frame visible on tiny pages: at width 4, width / 5
    // would be 0.
    const int mark = std::max(1, width / 5);
    const int frame = std::max(1, width / 100);
    // Seeded from the row number alone, so a row's grain does not depend on which rows were drawn
    // before it.
    uint32_t seed = 2166136261u ^ static_cast<uint32_t>(y) * 16777619u;
    // The first case that fits wins, so the marker covers the frame's corner. On a sheet 600 high
    // a text line is 10 rows thick, one band in three: rows 180 to 189 carry text, 190 to 209
    // none.
    for (int x = 0; x < width; ++x) {
        uint8_t r = 255, g = 255, b = 255;
        if (x < mark && y < mark)
            r = 200, g = 0, b = 0;
        else if (x < frame || y < frame || x >= width - frame || y >= height - frame)
            r = g = b = 0;
        else if (y > height / 4 && (y / std::max(1, height / 60)) % 3 == 0 && x > width / 10 &&
                 x < width * 9 / 10 && (x / std::max(1, width / 40)) % 7 != 0 &&
                 ((x / std::max(1, width / 800)) * 7 + (y / std::max(1, height / 1100)) * 3) % 5 <
                     3)
            r = g = 40, b = static_cast<uint8_t>(channels == 3 ? 120 : 40);
        // A bilevel page gets no grain, whatever `noise` says.
        if (noise && !bilevel) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the top byte, as the low bits of such a generator repeat quickly. With noise 3
            // the remainder is 0 to 6, so d runs from -3 to 3; the same d goes to all three
            // colours, which changes brightness and not hue.
            const int d = static_cast<int>(seed >> 24) % (2 * noise + 1) - noise;
            r = static_cast<uint8_t>(std::clamp(r + d, 0, 255));
            g = static_cast<uint8_t>(std::clamp(g + d, 0, 255));
            b = static_cast<uint8_t>(std::clamp(b + d, 0, 255));
        }
        uint8_t* px = out + static_cast<size_t>(x) * static_cast<size_t>(channels);
        // One channel gets the weighted grey: the marker's 200, 0, 0 becomes 60, which bilevel
        // then turns to 0. Any other count writes three bytes a pixel, so `out` must have room for
        // them, and `bilevel` has no effect on the colours there.
        if (channels == 1) {
            px[0] = static_cast<uint8_t>((r * 30 + g * 59 + b * 11) / 100);
            if (bilevel) px[0] = px[0] < 128 ? 0 : 255;
        } else {
            px[0] = r, px[1] = g, px[2] = b;
        }
    }
}

// Rows start p.stride() bytes apart, the same step the encoders below use to find them. No noise
// is passed on, so these pages are drawn without grain.
inline page::Picture testPage(int width, int height, int channels, bool bilevel = false) {
    page::Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.pixels.assign(p.stride() * static_cast<size_t>(height), 255);
    for (int y = 0; y < height; ++y)
        pageRow(width, height, channels, bilevel, y,
                p.pixels.data() + static_cast<size_t>(y) * p.stride());
    return p;
}

namespace detail {
// `pub` must stay the first member: libjpeg knows only the address of the jpeg_error_mgr, and
// jpegErrExit casts that back to the whole struct to reach `jump`.
struct JpegErr {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
// Replaces libjpeg's default handler, which would end the process. libjpeg expects this function
// not to return, and the longjmp sees to that; `jump` must have been set by setjmp in a function
// that is still running.
inline void jpegErrExit(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1);
}
} // namespace detail

// A JPEG of the picture; orientation 0 writes no EXIF block.
inline std::string jpegBytes(const page::Picture& p, int orientation = 0, int quality = 85,
                             bool progressive = false) {
    jpeg_compress_struct c;
    detail::JpegErr err;
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = detail::jpegErrExit;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Made before the setjmp: an error exit jumps back over nothing made since.
    std::vector<JSAMPROW> rows(static_cast<size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<JSAMPLE*>(p.pixels.data() + static_cast<size_t>(y) * p.stride());
    // An error raised by a libjpeg call further down comes back here with a nonzero value, and the
    // caller gets an empty string.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&c);
    // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed;
    // it is malloc memory, which the caller has to free.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(p.width);
    c.image_height = static_cast<JDIMENSION>(p.height);
    c.input_components = p.channels;
    c.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space set first, and resets the other parameters, so quality and progression
    // have to come after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    if (orientation) {
        // "Exif\0\0", a little-endian TIFF header, one directory of one entry.
        const unsigned char exif[] = {'E', 'x',  'i',  'f', 0,
                                      0,   'I',  'I',  42,  0,
                                      8,   0,    0,    0,   1,
                                      0,   0x12, 0x01, 3,   0,
                                      1,   0,    0,    0,   static_cast<unsigned char>(orientation),
                                      0,   0,    0,    0,   0,
                                      0,   0};
        // A marker can only be written between jpeg_start_compress and the first scanline.
        jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
    }
    // libjpeg advances next_scanline by the rows it took, so the loop offers whatever is left
    // until none is.
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, rows.data() + c.next_scanline, c.image_height - c.next_scanline);
    // `out` and `size` are final only after this call, so the string is built below it. Destroying
    // the compressor does not free the output buffer.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

namespace detail {
// A file in memory for libtiff's callbacks: the content and the current position, which may lie
// past the end after a seek.
struct TiffBuffer {
    std::string bytes;
    uint64_t pos = 0;
};
// Gives what is left when less than n remains: with 10 bytes, position 8 and n = 4 it copies 2 and
// moves to 10. At or past the end it answers 0.
inline tmsize_t tiffRead(thandle_t h, void* to, tmsize_t n) {
    auto* b = static_cast<TiffBuffer*>(h);
    const uint64_t left = b->pos < b->bytes.size() ? b->bytes.size() - b->pos : 0;
    const auto got = static_cast<size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(n)));
    std::memcpy(to, b->bytes.data() + b->pos, got);
    b->pos += got;
    return static_cast<tmsize_t>(got);
}
// Overwrites in place and grows the string only when needed. A gap left by a seek is filled with
// zeros: 8 bytes, position 12 and n = 4 give 16 bytes, of which 8 to 11 are zero.
inline tmsize_t tiffWrite(thandle_t h, void* from, tmsize_t n) {
    auto* b = static_cast<TiffBuffer*>(h);
    const auto count = static_cast<size_t>(n);
    if (b->bytes.size() < b->pos + count) b->bytes.resize(b->pos + count);
    std::memcpy(b->bytes.data() + b->pos, from, count);
    b->pos += count;
    return n;
}
// The offset is unsigned, so a step backwards arrives as a huge number and the addition wraps
// round to the right place. Seeking past the end does not grow the string; the next write does.
inline toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
    auto* b = static_cast<TiffBuffer*>(h);
    const uint64_t base = whence == SEEK_CUR ? b->pos : whence == SEEK_END ? b->bytes.size() : 0;
    b->pos = base + off;
    return b->pos;
}
// Nothing to close: the buffer belongs to tiffBytes, which still reads it after TIFFClose.
inline int tiffClose(thandle_t) {
    return 0;
}
inline toff_t tiffSize(thandle_t h) {
    return static_cast<TiffBuffer*>(h)->bytes.size();
}
// 0 says that mapping is not possible, so libtiff uses tiffRead instead.
inline int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}
inline void tiffUnmap(thandle_t, void*, toff_t) {}
} // namespace detail

// A TIFF of the pages with one compression (COMPRESSION_NONE, _LZW,
// _ADOBE_DEFLATE, _JPEG, _CCITTFAX3, _CCITTFAX4): the fax ones store 1 bit a
// pixel (MINISWHITE), the others 8 bits a sample. Orientation 0 leaves the
// tag out.
inline std::string tiffBytes(const std::vector<page::Picture>& pages, uint16_t compression,
                             int orientation = 0, uint32_t rowsPerStrip = 0) {
    detail::TiffBuffer buffer;
    TIFF* t =
        TIFFClientOpen("test", "w", &buffer, detail::tiffRead, detail::tiffWrite, detail::tiffSeek,
                       detail::tiffClose, detail::tiffSize, detail::tiffMap, detail::tiffUnmap);
    if (!t) return {};
    const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    for (size_t k = 0; k < pages.size(); ++k) {
        const page::Picture& p = pages[k];
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(p.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(p.height));
        TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 600.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));
        // Page numbers count from 0 and go with the total: three pages are marked 0, 1 and 2 of 3.
        if (pages.size() > 1) {
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(k),
                         static_cast<uint16_t>(pages.size()));
        }
        // The compression tag is set above because the Group 3 options and the JPEG quality are
        // tags of their codecs, unknown to libtiff until that compression is chosen.
        if (fax) {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            if (compression == COMPRESSION_CCITTFAX3)
                TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
        } else {
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(p.channels));
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                         p.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
            if (compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 85);
        }
        // The default strip size is worked out from the width, bits and samples, so it is asked
        // for after those are set; the same holds for the scanline size below.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                     rowsPerStrip ? rowsPerStrip : TIFFDefaultStripSize(t, 0));
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(t)));
        for (int y = 0; y < p.height; ++y) {
            const uint8_t* row = p.pixels.data() + static_cast<size_t>(y) * p.stride();
            if (fax) {
                // Bits are only ever set below, so the last row's must be cleared first. With
                // MINISWHITE a 0 bit is white.
                std::fill(line.begin(), line.end(), 0);
                // The first sample of a pixel decides, black below 128. The leftmost pixel is the
                // highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
                for (int x = 0; x < p.width; ++x)
                    if (row[static_cast<size_t>(x) * static_cast<size_t>(p.channels)] < 128)
                        line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
                TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0);
            } else {
                // Goes through a copy because libtiff takes a non-const buffer and may change it.
                // The stride must not exceed the scanline size, or the copy would overrun `line`.
                std::memcpy(line.data(), row, p.stride());
                TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0);
            }
        }
        // Ends this page and starts an empty directory, which is why every tag is set again for
        // each page.
        TIFFWriteDirectory(t);
    }
    // Closing flushes what libtiff still holds through the callbacks, so the bytes are taken only
    // afterwards.
    TIFFClose(t);
    return buffer.bytes;
}

// A large page written row by row straight into a file, never whole in
// memory (the benchmarks' 600 dpi sheets): a JPEG when compression is 0,
// else a one-page TIFF as tiffBytes writes it. False when it cannot be written.
inline bool writePageFile(const std::string& path, int width, int height, int channels,
                          uint16_t compression, int noise = 0) {
    // Made before the setjmp, so a jump back skips no destructor; the one buffer serves every row.
    std::vector<uint8_t> row(static_cast<size_t>(width) * static_cast<size_t>(channels));
    const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    // 0 can stand for JPEG files because no TIFF compression has that number; COMPRESSION_NONE is
    // 1.
    if (compression == 0) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        jpeg_compress_struct c;
        detail::JpegErr err;
        c.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = detail::jpegErrExit;
        if (setjmp(err.jump)) {
            jpeg_destroy_compress(&c);
            std::fclose(f);
            return false;
        }
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = static_cast<JDIMENSION>(width);
        c.image_height = static_cast<JDIMENSION>(height);
        c.input_components = channels;
        c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 85, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < height; ++y) {
            pageRow(width, height, channels, false, y, row.data(), noise);
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&c, rows, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        // The last buffered bytes may reach the disk only here, so a failing fclose counts as a
        // failed write.
        return std::fclose(f) == 0;
    }
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 600.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, fax ? 1 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(fax ? 1 : channels));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 fax ? PHOTOMETRIC_MINISWHITE
                     : (channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(t)));
    for (int y = 0; y < height; ++y) {
        // `fax` is passed as `bilevel`, so fax pages carry no grain and a one-channel row holds
        // only 0 and 255.
        pageRow(width, height, channels, fax, y, row.data(), noise);
        if (fax) {
            std::fill(line.begin(), line.end(), 0);
            for (int x = 0; x < width; ++x)
                if (row[static_cast<size_t>(x) * static_cast<size_t>(channels)] < 128)
                    line[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
            std::memcpy(line.data(), row.data(), row.size());
        }
        // libtiff answers -1 for a row it could not write; the file is closed and the rest of the
        // page is not drawn.
        if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0) {
            TIFFClose(t);
            return false;
        }
    }
    TIFFClose(t);
    return true;
}

} // namespace quill::testing
