#include "app/page/decode/jpeg_page.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace quill::page {

namespace {

// libjpeg reports a failure by calling error_exit, which must not return:
// it jumps back to the setjmp in readJpeg. No object with a destructor lives
// in a frame between the two (readJpegBody's are all plain values).
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0;
    bool damagedData = false; // a warning about the data itself
    bool cancelled = false;
    bool tooManyScans = false;
};

void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = cinfo->err->msg_code;
    std::longjmp(err->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    // Extraneous bytes before a marker are common in cameras' files and harm
    // nothing; every other warning says the data is damaged.
    if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) err->damagedData = true;
}

void outputMessage(j_common_ptr) {}

// The bytes come from a ByteSource, 64 KiB at a time.
struct Source {
    jpeg_source_mgr pub;
    ByteSource* from;
    std::uint64_t offset;
    bool ended;
    std::exception_ptr failure;
    JOCTET buffer[64 * 1024];
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<Source*>(cinfo->src);
    std::size_t got = 0;
    // A read failure is a C++ exception, which may not cross libjpeg: it is
    // kept, libjpeg is left by an error exit, and the caller throws it.
    try {
        got = s->from->readAt(s->offset, s->buffer, sizeof s->buffer);
    } catch (...) {
        s->failure = std::current_exception();
    }
    if (s->failure) ERREXIT(cinfo, JERR_FILE_READ);
    s->offset += got;
    if (got == 0) {
        // Cut short: an end marker stands in, and the page is refused.
        s->ended = true;
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        got = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long n) {
    auto* s = reinterpret_cast<Source*>(cinfo->src);
    if (n <= 0) return;
    const auto skip = static_cast<std::size_t>(n);
    if (skip <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += skip;
        s->pub.bytes_in_buffer -= skip;
        return;
    }
    s->offset += skip - s->pub.bytes_in_buffer;
    s->pub.bytes_in_buffer = 0;
    s->pub.next_input_byte = s->buffer;
}

void termSource(j_decompress_ptr) {}

struct Progress {
    jpeg_progress_mgr pub;
    const DecodeRequest* request;
    int maxScans;
};

void progressed(j_common_ptr cinfo) {
    auto* p = reinterpret_cast<Progress*>(cinfo->progress);
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        // A progressive file of endless scans costs a pass over the page each.
        if (d->input_scan_number > p->maxScans) {
            err->tooManyScans = true;
            std::longjmp(err->jump, 1);
        }
    }
    if (p->request->cancelled && p->request->cancelled()) {
        err->cancelled = true;
        std::longjmp(err->jump, 1);
    }
}

// What readJpeg leaves for its caller: filled in place, so nothing with a
// destructor needs to live across the jump.
struct Output {
    std::uint8_t* pixels = nullptr; // the caller's buffer
    int width = 0, height = 0, channels = 0;
    int fullWidth = 0, fullHeight = 0;
    int orientation = 1;
    bool cmyk = false, adobe = false;
    bool tooLarge = false;
};

// 0 when the page was read; 1 after an error exit. `alloc` makes the
// output's buffer once the size is known (it may throw only std::bad_alloc,
// which is caught by the caller's frame after jpeg_destroy).
int readJpegBody(jpeg_decompress_struct* cinfo, ErrorManager* err, Output* out,
                 std::uint8_t* (*alloc)(void*, std::size_t), void* allocContext,
                 const DecodeRequest* request, const Limits* limits) {
    jpeg_read_header(cinfo, TRUE);
    out->fullWidth = static_cast<int>(cinfo->image_width);
    out->fullHeight = static_cast<int>(cinfo->image_height);
    const std::uint64_t pixels = std::uint64_t(cinfo->image_width) * cinfo->image_height;
    if (cinfo->image_width == 0 || cinfo->image_height == 0 || pixels > limits->maxPixels) {
        out->tooLarge = pixels > limits->maxPixels;
        return 2;
    }
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
            std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            out->orientation = exifOrientation(m->data + 6, m->data_length - 6);
            break;
        }
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        cinfo->out_color_space = JCS_CMYK;
        out->cmyk = true;
        out->adobe = cinfo->saw_Adobe_marker;
    } else if (cinfo->num_components == 1) {
        cinfo->out_color_space = JCS_GRAYSCALE;
    } else {
        cinfo->out_color_space = JCS_RGB;
    }
    // 1/1, 1/2, 1/4 or 1/8 in the DCT itself: the fast reductions.
    const bool turned = out->orientation >= 5;
    int factor = detail::factorFor(wantedScale(*request, turned ? out->fullHeight : out->fullWidth,
                                               turned ? out->fullWidth : out->fullHeight),
                                   8);
    while (factor & (factor - 1))
        factor &= factor - 1;
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned>(factor);
    cinfo->dct_method = JDCT_ISLOW;
    cinfo->do_fancy_upsampling = factor == 1;
    jpeg_calc_output_dimensions(cinfo);
    const std::size_t outBytes = std::size_t(cinfo->output_width) * cinfo->output_height *
                                 static_cast<std::size_t>(cinfo->output_components);
    if (outBytes > limits->maxWorkBytes) {
        out->tooLarge = true;
        return 2;
    }
    jpeg_start_decompress(cinfo);
    out->width = static_cast<int>(cinfo->output_width);
    out->height = static_cast<int>(cinfo->output_height);
    out->channels = cinfo->output_components;
    out->pixels = alloc(allocContext, outBytes);
    const std::size_t stride = std::size_t(cinfo->output_width) * std::size_t(out->channels);
    while (cinfo->output_scanline < cinfo->output_height) {
        if (request->cancelled && request->cancelled()) {
            err->cancelled = true;
            return 1;
        }
        JSAMPROW rows[4];
        for (int i = 0; i < 4; ++i) {
            const std::size_t y = std::min<std::size_t>(cinfo->output_scanline + unsigned(i),
                                                        cinfo->output_height - 1);
            rows[i] = out->pixels + y * stride;
        }
        jpeg_read_scanlines(cinfo, rows, 4);
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

// The frame of the setjmp holds no variable that changes after it: the
// work is in readJpegBody, whose frame an error exit simply leaves.
int readJpeg(jpeg_decompress_struct* cinfo, ErrorManager* err, Output* out,
             std::uint8_t* (*alloc)(void*, std::size_t), void* allocContext,
             const DecodeRequest* request, const Limits* limits) {
    if (setjmp(err->jump)) return 1;
    return readJpegBody(cinfo, err, out, alloc, allocContext, request, limits);
}

std::uint8_t* allocInto(void* context, std::size_t n) {
    auto* v = static_cast<std::vector<std::uint8_t>*>(context);
    v->resize(n);
    return v->data();
}

} // namespace

DecodedPage decodeJpeg(ByteSource& from, const DecodeRequest& request, const Limits& limits) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(limits.maxWorkBytes);
    auto source = std::make_unique<Source>();
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInput;
    source->pub.skip_input_data = skipInput;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    source->from = &from;
    source->offset = 0;
    source->ended = false;
    cinfo.src = &source->pub;
    Progress progress;
    progress.pub.progress_monitor = progressed;
    progress.request = &request;
    progress.maxScans = limits.maxScans;
    cinfo.progress = &progress.pub;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);

    std::vector<std::uint8_t> pixels;
    Output out;
    int result = 1;
    try {
        result = readJpeg(&cinfo, &err, &out, allocInto, &pixels, &request, &limits);
    } catch (...) {
        jpeg_destroy_decompress(&cinfo);
        throw PageError(Failure::TooLarge, failureText(Failure::TooLarge));
    }
    jpeg_destroy_decompress(&cinfo);

    if (err.cancelled) throw PageError(Failure::Cancelled, failureText(Failure::Cancelled));
    if (result == 2) {
        if (out.tooLarge)
            throw PageError(
                Failure::TooLarge,
                failureText(Failure::TooLarge, detail::sizeText(std::uint64_t(out.fullWidth),
                                                                std::uint64_t(out.fullHeight))));
        throw PageError(Failure::Damaged, failureText(Failure::Damaged));
    }
    if (result == 1) {
        if (source->failure) std::rethrow_exception(source->failure);
        if (err.code == JERR_OUT_OF_MEMORY || err.code == JERR_NO_BACKING_STORE ||
            err.code == JERR_IMAGE_TOO_BIG || err.code == JERR_WIDTH_OVERFLOW)
            throw PageError(
                Failure::TooLarge,
                failureText(Failure::TooLarge, out.fullWidth
                                                   ? detail::sizeText(std::uint64_t(out.fullWidth),
                                                                      std::uint64_t(out.fullHeight))
                                                   : std::string()));
        if (err.tooManyScans) throw PageError(Failure::Damaged, failureText(Failure::Damaged));
        if (source->ended) throw PageError(Failure::CutShort, failureText(Failure::CutShort));
        throw PageError(Failure::Damaged, failureText(Failure::Damaged));
    }
    if (source->ended) throw PageError(Failure::CutShort, failureText(Failure::CutShort));
    if (err.damagedData) throw PageError(Failure::Damaged, failureText(Failure::Damaged));

    DecodedPage page;
    page.width = out.fullWidth;
    page.height = out.fullHeight;
    page.orientation = out.orientation;
    page.picture.width = out.width;
    page.picture.height = out.height;
    if (out.cmyk) {
        // Adobe's CMYK JPEGs store the inks inverted.
        const std::size_t n = std::size_t(out.width) * std::size_t(out.height);
        std::vector<std::uint8_t> rgb(n * 3);
        for (std::size_t i = 0; i < n; ++i) {
            unsigned c = pixels[4 * i], m = pixels[4 * i + 1], y = pixels[4 * i + 2],
                     k = pixels[4 * i + 3];
            if (!out.adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            rgb[3 * i] = static_cast<std::uint8_t>(c * k / 255);
            rgb[3 * i + 1] = static_cast<std::uint8_t>(m * k / 255);
            rgb[3 * i + 2] = static_cast<std::uint8_t>(y * k / 255);
        }
        page.picture.channels = 3;
        page.picture.pixels = std::move(rgb);
    } else {
        page.picture.channels = out.channels;
        page.picture.pixels = std::move(pixels);
    }
    return page;
}

} // namespace quill::page
