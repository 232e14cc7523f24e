/*
 * Turns the bytes of a page into an upright, scaled picture. decodePage tells the format by the
 * first four bytes, hands the source and the limits to the JPEG or TIFF reader, and turns what
 * comes back by the stored orientation. The bytes come through a ByteSource over memory or over an
 * open file, and openPageFile chooses between the two by size. A read that asks for more than
 * there is sets pastEnd, by which a reader can tell a truncated file from a damaged one. Failures
 * leave as PageError with a sentence from failureText.
 */
#include "app/page/decode/page_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/page/decode/jpeg_page.h"
#include "app/page/decode/tiff_page.h"

namespace quill::page {

// The offset is tested first, so size_ - offset cannot wrap. With 10 bytes held, a read of 8 at
// offset 6 copies 4 and sets pastEnd; a read of zero bytes at the end leaves the flag alone.
std::size_t MemorySource::readAt(std::uint64_t offset, void* to, std::size_t n) {
    if (offset >= size_) {
        if (n) pastEnd = true;
        return 0;
    }
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
    if (got < n) pastEnd = true;
    std::memcpy(to, data_ + offset, got);
    return got;
}

namespace {

std::string errnoReason(int code) {
    switch (code) {
    case EACCES:
    case EPERM:
        return "нет права его читать";
    case EIO:
        return "ошибка ввода-вывода";
    case EISDIR:
        return "это папка";
    case ENOMEM:
        return "не хватает памяти";
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTDOWN:
        return "папка на сетевом диске не отвечает";
    default:
        return "ошибка " + std::to_string(code);
    }
}

// A missing name, a path through something that is no folder and a stale network handle all mean
// the file is gone. Any other code becomes Unreadable with its reason.
[[noreturn]] void failFromErrno(int code) {
    if (code == ENOENT || code == ENOTDIR || code == ESTALE)
        throw PageError(Failure::Gone, failureText(Failure::Gone));
    throw PageError(Failure::Unreadable, failureText(Failure::Unreadable, errnoReason(code)));
}

} // namespace

// A constructor that throws gets no destructor call, so each failing branch after fopen closes the
// file itself.
FileSource::FileSource(const std::string& name) {
    // Cleared so that a code left by an earlier call is not reported; EIO stands in where the
    // library sets none.
    errno = 0;
    // The "e" flag, a glibc extension, keeps the descriptor from passing to a program started with
    // exec.
    std::FILE* f = std::fopen(name.c_str(), "rbe");
    if (!f) failFromErrno(errno ? errno : EIO);
    file_ = f;
    // Nothing but a regular file has an end to seek to.
    if (std::fseek(f, 0, SEEK_END) != 0) {
        // Copied before fclose, which may change errno.
        const int code = errno ? errno : EIO;
        std::fclose(f);
        file_ = nullptr;
        failFromErrno(code);
    }
    const long end = std::ftell(f);
    if (end < 0) {
        const int code = errno ? errno : EIO;
        std::fclose(f);
        file_ = nullptr;
        failFromErrno(code);
    }
    // Taken once: size() keeps this value for the life of the source, and a file that shrinks
    // later shows up as a short read.
    size_ = static_cast<std::uint64_t>(end);
}

FileSource::~FileSource() {
    if (file_) std::fclose(static_cast<std::FILE*>(file_));
}

std::uint64_t FileSource::size() {
    return size_;
}

std::size_t FileSource::readAt(std::uint64_t offset, void* to, std::size_t n) {
    auto* f = static_cast<std::FILE*>(file_);
    if (offset >= size_) {
        if (n) pastEnd = true;
        return 0;
    }
    // fseek takes a long, so an offset beyond its range is refused rather than narrowed to a wrong
    // position. Seeking before each read lets callers read in any order.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
        std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0)
        failFromErrno(errno ? errno : EIO);
    const std::size_t got = std::fread(to, 1, n, f);
    if (got < n) {
        if (std::ferror(f)) {
            const int code = errno ? errno : EIO;
            // The error flag stays set until cleared; a later read that merely reaches the end
            // would then be taken for a failure.
            std::clearerr(f);
            failFromErrno(code);
        }
        pastEnd = true;
    }
    return got;
}

std::unique_ptr<ByteSource> openPageFile(const std::string& name, std::size_t wholeUpTo,
                                         const std::function<bool()>& cancelled) {
    auto file = std::make_unique<FileSource>(name);
    const std::uint64_t size = file->size();
    if (size > wholeUpTo) return file;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // One MiB at a time, so a file of 5 MiB takes five full reads and `cancelled` is asked before
    // each.
    constexpr std::size_t chunk = 1u << 20;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (cancelled && cancelled())
            throw PageError(Failure::Cancelled, failureText(Failure::Cancelled));
        const std::size_t got =
            file->readAt(at, bytes.data() + at, std::min(chunk, bytes.size() - at));
        if (got == 0) break; // shorter than it was: decoded as far as it goes
        at += got;
    }
    // Without this trim the zeros allocated for the missing bytes would pass for data, and reads
    // there would not set pastEnd.
    bytes.resize(at);
    return std::make_unique<BufferSource>(std::move(bytes));
}

// The detail is used by TooLarge, Unsupported and Unreadable; the other kinds ignore it.
std::string failureText(Failure kind, const std::string& detail) {
    switch (kind) {
    case Failure::NotImage:
        return "Это не изображение: в файле нет ни JPEG, ни TIFF.";
    case Failure::Damaged:
        return "Изображение повреждено: его данные не читаются.";
    case Failure::CutShort:
        return "Файл обрывается: изображение записано в него не до конца.";
    case Failure::TooLarge:
        return "Изображение слишком велико для просмотра" +
               (detail.empty() ? std::string() : ": " + detail) + ".";
    case Failure::Unsupported:
        return "Этот TIFF не показывается" + (detail.empty() ? std::string() : ": " + detail) + ".";
    case Failure::Gone:
        return "Файла больше нет: его переименовали или удалили.";
    case Failure::Unreadable:
        return "Файл не читается" + (detail.empty() ? std::string() : ": " + detail) + ".";
    case Failure::NoPage:
        return "В файле нет этой страницы.";
    case Failure::Cancelled:
        return "Чтение прервано.";
    }
    return {};
}

// Walks the output and looks up the stored pixel for each place (u, v). For orientation 6, a
// stored picture 3 wide and 2 high becomes 2 wide and 3 high, and its top left pixel comes from x
// = 0, y = 2 - 1 - 0 = 1, the stored bottom left.
Picture orient(const Picture& in, int o) {
    if (o < 2 || o > 8 || in.width <= 0 || in.height <= 0) return in;
    // Orientations 5 to 8 exchange rows and columns, so the output takes the stored height as its
    // width.
    const bool swap = o >= 5;
    Picture out;
    out.channels = in.channels;
    out.width = swap ? in.height : in.width;
    out.height = swap ? in.width : in.height;
    out.pixels.resize(out.stride() * static_cast<std::size_t>(out.height));
    const int W = in.width, H = in.height, c = in.channels;
    for (int v = 0; v < out.height; ++v) {
        std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(v) * out.stride();
        for (int u = 0; u < out.width; ++u) {
            int x = u, y = v;
            switch (o) {
            case 2:
                x = W - 1 - u;
                break;
            case 3:
                x = W - 1 - u, y = H - 1 - v;
                break;
            case 4:
                y = H - 1 - v;
                break;
            case 5:
                x = v, y = u;
                break;
            case 6:
                x = v, y = H - 1 - u;
                break;
            case 7:
                x = W - 1 - v, y = H - 1 - u;
                break;
            case 8:
                x = W - 1 - v, y = u;
                break;
            }
            const std::uint8_t* from = in.pixels.data() +
                                       static_cast<std::size_t>(y) * in.stride() +
                                       static_cast<std::size_t>(x) * static_cast<std::size_t>(c);
            std::memcpy(row + static_cast<std::size_t>(u) * static_cast<std::size_t>(c), from,
                        static_cast<std::size_t>(c));
        }
    }
    return out;
}

// Reads the byte order mark, the number 42 and the offset of the first directory, then walks its
// 12-byte entries to the orientation tag. Each offset is checked against n before it is read, and
// anything malformed gives 1.
int exifOrientation(const std::uint8_t* p, std::size_t n) {
    if (n < 8) return 1;
    bool little;
    if (p[0] == 'I' && p[1] == 'I')
        little = true;
    else if (p[0] == 'M' && p[1] == 'M')
        little = false;
    else
        return 1;
    const auto u16 = [&](std::size_t at) -> unsigned {
        return little ? unsigned(p[at]) | unsigned(p[at + 1]) << 8
                      : unsigned(p[at]) << 8 | unsigned(p[at + 1]);
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                      : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    if (u16(2) != 42) return 1;
    const std::uint32_t ifd = u32(4);
    // n is at least 8 here, so n - 2 does not wrap, and the two-byte entry count at ifd lies
    // inside the block.
    if (ifd > n - 2) return 1;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        // Reckoned in 64 bits, so an offset near the top of 32 bits cannot wrap past the check
        // below. With ifd = 8 the entries begin at 10, 22, 34.
        const std::uint64_t at = std::uint64_t(ifd) + 2 + 12 * std::uint64_t(i);
        if (at + 12 > n) return 1;
        const auto e = static_cast<std::size_t>(at);
        if (u16(e) != 0x0112) continue;
        if (u16(e + 2) != 3 /* SHORT */ || u32(e + 4) < 1) return 1;
        // A single SHORT lies in the first two bytes of the four-byte value field in either byte
        // order; read as 32 bits, a big-endian value would come out shifted by 16.
        const unsigned value = u16(e + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

DecodedPage decodePage(ByteSource& source, const DecodeRequest& request, const Limits& limits) {
    std::uint8_t magic[4] = {};
    const std::size_t got = source.readAt(0, magic, sizeof magic);
    // The probe of a file under four bytes sets the flag, so it is cleared to let the reader judge
    // by its own reads.
    source.pastEnd = false;
    DecodedPage page;
    // Three bytes tell a JPEG. A TIFF needs all four: the byte order mark, then 42, or 43 for
    // BigTIFF, written in that order.
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        page = decodeJpeg(source, request, limits);
    else if (got == 4 && ((magic[0] == 'I' && magic[1] == 'I' &&
                           (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
                          (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                           (magic[3] == 42 || magic[3] == 43))))
        page = decodeTiff(source, request, limits);
    else if (got == 0 && source.size() == 0)
        throw PageError(Failure::NotImage, "Файл пуст: в нём нет изображения.");
    else
        throw PageError(Failure::NotImage, failureText(Failure::NotImage));
    page.picture = orient(page.picture, page.orientation);
    if (page.orientation >= 5) std::swap(page.width, page.height);
    // Measured after the turn, when both widths are upright. A TIFF 1001 wide reduced by 4 gives
    // 251 pixels, a scale of about 0.2507 rather than exactly 0.25.
    page.scale = page.width > 0 ? double(page.picture.width) / page.width : 1.0;
    return page;
}

// The tighter side decides: 2480 × 3508 in a box of 800 × 800 gives min(0.323, 0.228) = 0.228. A
// small page is not enlarged.
double wantedScale(const DecodeRequest& r, int width, int height) {
    if (r.boxWidth <= 0 || r.boxHeight <= 0 || width <= 0 || height <= 0) return r.scale;
    return std::min(1.0, std::min(double(r.boxWidth) / width, double(r.boxHeight) / height));
}

namespace detail {

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " × " + std::to_string(height) + " точек";
}

void checkSize(std::uint64_t width, std::uint64_t height, const Limits& limits) {
    if (width == 0 || height == 0) throw PageError(Failure::Damaged, failureText(Failure::Damaged));
    // The sides are tested before the product, which therefore stays within 2^40 and cannot
    // overflow; it also lets callers keep the sides as int.
    if (width > 1u << 20 || height > 1u << 20 || width * height > limits.maxPixels)
        throw PageError(Failure::TooLarge, failureText(Failure::TooLarge, sizeText(width, height)));
}

// Rounds the reduction down so the picture is not smaller than asked: 0.3 gives floor(3.33) = 3, a
// scale of 0.333. The negated test also sends NaN to 1, and 1e-9 saves a quotient that rounding
// left just under a whole number.
int factorFor(double scale, int most) {
    if (!(scale > 0) || scale >= 1) return 1;
    const double f = std::floor(1.0 / scale + 1e-9);
    return static_cast<int>(std::clamp(f, 1.0, double(most)));
}

} // namespace detail

} // namespace quill::page
