#pragma once
// A page of a scan, read from its bytes straight into a picture of about the
// size it is shown at: a JPEG is scaled in its DCT (1/2, 1/4, 1/8), a TIFF
// while its rows are read, so a 600 dpi page never exists at full size in
// memory. Every failure is a PageError whose message is the one sentence the
// page window shows; a hostile file costs at most the limits below.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quill::page {

// Where a page's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The number of bytes there are.
    virtual std::uint64_t size() = 0;
    // Up to n bytes from offset into `to`; fewer only at the end. Throws a
    // PageError when the bytes cannot be read.
    virtual std::size_t readAt(std::uint64_t offset, void* to, std::size_t n) = 0;
    // Whether a read asked for bytes past the end: a file cut short.
    bool pastEnd = false;
};

// Bytes in memory (the fuzzer's, the tests').
class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() override { return size_; }
    std::size_t readAt(std::uint64_t offset, void* to, std::size_t n) override;

protected:
    void reset(const void* data, std::size_t size) {
        data_ = static_cast<const std::uint8_t*>(data);
        size_ = size;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Bytes it owns: a file read whole before it is decoded, in a few large
// reads rather than one per strip (a share answers each read late).
class BufferSource : public MemorySource {
public:
    explicit BufferSource(std::vector<std::uint8_t> bytes)
        : MemorySource(nullptr, 0), bytes_(std::move(bytes)) {
        reset(bytes_.data(), bytes_.size());
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// A file, by its name's bytes (relative to the working directory), open for
// the life of the source.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& name);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t size() override;
    std::size_t readAt(std::uint64_t offset, void* to, std::size_t n) override;

private:
    void* file_ = nullptr; // std::FILE
    std::uint64_t size_ = 0;
};

// The file's bytes: read whole into memory when it has at most `wholeUpTo`
// bytes (asking `cancelled` between reads), else read as it is decoded.
std::unique_ptr<ByteSource> openPageFile(const std::string& name, std::size_t wholeUpTo = 64u << 20,
                                         const std::function<bool()>& cancelled = {});

enum class Failure {
    NotImage,    // neither JPEG nor TIFF
    Damaged,     // the data does not decode
    CutShort,    // the file ends before the picture does
    TooLarge,    // more pixels or memory than the limits allow
    Unsupported, // a TIFF compression or layout this program does not read
    Gone,        // the file is no longer there
    Unreadable,  // the system refuses to read it
    NoPage,      // the page asked for is not in the file
    Cancelled,   // no longer wanted: a newer request came
};

class PageError : public std::runtime_error {
public:
    PageError(Failure kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    Failure kind() const noexcept { return kind_; }

private:
    Failure kind_;
};

// The sentence shown for a failure; `detail` goes where the sentence names
// one (the system's reason, a compression).
std::string failureText(Failure kind, const std::string& detail = {});

struct Limits {
    // Pixels of one page as stored: a 600 dpi A0 sheet fits, a decompression
    // bomb of 10^12 pixels does not.
    std::uint64_t maxPixels = 600'000'000;
    // Memory the decoder itself may take for one page (a progressive JPEG
    // keeps all its coefficients; an odd TIFF is read whole).
    std::size_t maxWorkBytes = 256u << 20;
    // Pages of one TIFF that are counted and shown.
    int maxPages = 10'000;
    // Scans of a progressive JPEG (each one is a pass over the whole page).
    int maxScans = 500;
};

// A picture: rows of 8-bit grey or RGB, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1; // 1 grey, 3 RGB
    std::vector<std::uint8_t> pixels;
    std::size_t stride() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    }
    std::size_t bytes() const { return pixels.size(); }
};

struct DecodedPage {
    Picture picture; // upright (orientation applied), scaled
    int page = 0;    // from 0
    int pages = 1;   // in the file
    int width = 0;   // of the whole page, upright, in pixels
    int height = 0;
    int orientation = 1; // as the file tells it (EXIF, TIFF): 1 to 8
    double scale = 1.0;  // picture.width / width
    std::size_t bytes() const { return picture.bytes(); }
};

struct DecodeRequest {
    int page = 0;
    // The box the page is to fill (fit, upright), in pixels; 0 × 0: the
    // scale below. The picture is the smallest the decoder makes cheaply
    // at the scale that fits the page in the box, or above (at most 1).
    int boxWidth = 0;
    int boxHeight = 0;
    // The size wanted ÷ the whole page's size, where no box is given.
    double scale = 1.0;
    // Asked between rows; true ends the decoding with Failure::Cancelled.
    std::function<bool()> cancelled;
};

DecodedPage decodePage(ByteSource& source, const DecodeRequest& request, const Limits& limits = {});

// The scale at which a page of this upright size fits the request's box.
double wantedScale(const DecodeRequest& request, int width, int height);

// The picture turned upright by an EXIF/TIFF orientation (1 to 8; others
// leave it as it is).
Picture orient(const Picture& stored, int orientation);

// The orientation an EXIF block tells (the bytes of an APP1 segment after
// "Exif\0\0": a TIFF header and its first directory); 1 when it tells none.
int exifOrientation(const std::uint8_t* tiff, std::size_t size);

} // namespace quill::page
