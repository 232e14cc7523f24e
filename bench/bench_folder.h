#pragma once
// The folders the window benchmarks fill with images, and how a benchmark
// gives up.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/disk.h"

namespace quill::bench {

// The i-th image of a benchmark folder: a thousand names for each first number.
inline std::string scanName(int i) {
    return "scan_" + std::to_string(1 + i / 1000) + "_" + std::to_string(1 + i % 1000) + ".jpg";
}

// An empty file at path (one that is there is emptied).
inline void makeEmptyFile(const std::filesystem::path& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

// Ends the benchmark program with what went wrong, named by the program.
[[noreturn]] inline void fail(const std::string& what) {
    std::error_code ec;
    const std::string program =
        std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    std::fprintf(stderr, "%s: %s\n", program.empty() ? "benchmark" : program.c_str(), what.c_str());
    std::exit(1);
}

// The folder a window benchmark works in: the first argument, else `name`
// under /dev/shm (tmpfs) or, without it, the temporary directory.
inline std::filesystem::path windowFolder(int argc, char** argv, const char* name) {
    if (argc > 1) return argv[1];
    if (std::filesystem::exists("/dev/shm")) return std::filesystem::path("/dev/shm") / name;
    return std::filesystem::temp_directory_path() / name;
}

// Makes `dir` hold `count` empty images named by `imageOf` and `notes` files
// note_<i>.txt, besides the two template files. A folder that holds just
// those, its first and last image among them, is kept as it is: the larger
// ones take long to make.
inline void prepareImages(const std::filesystem::path& dir, int count,
                          const std::function<std::string(int)>& imageOf = scanName,
                          int notes = 0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int images = 0, others = 0;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name == "memo2.txt" || name == "memo3.txt") continue;
        if (name.rfind("note_", 0) == 0)
            ++others;
        else
            ++images;
    }
    if (!ec && images == count && others == notes && fs::exists(dir / imageOf(0)) &&
        fs::exists(dir / imageOf(count - 1)))
        return;
    std::printf("making %s\n", dir.c_str());
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i)
        makeEmptyFile(dir / imageOf(i));
    for (int i = 0; i < notes; ++i)
        makeEmptyFile(dir / ("note_" + std::to_string(i) + ".txt"));
}

// The two template files the window loads at start, with these texts.
inline void writeTemplates(const std::filesystem::path& dir, const std::string& find = {},
                           const std::string& put = {}) {
    for (const auto& [name, text] : {std::pair{"memo2.txt", &find}, std::pair{"memo3.txt", &put}})
        if (std::FILE* f = std::fopen((dir / name).c_str(), "wb")) {
            std::fwrite(text->data(), 1, text->size(), f);
            std::fclose(f);
        }
}

// The names of a batch of n files of the rename benchmarks: stem_<i mod 997>_<i>.jpg.
inline std::vector<std::string> batchNames(const char* stem, size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (size_t i = 0; i < n; ++i)
        names.push_back(std::string(stem) + "_" + std::to_string(i % 997) + "_" +
                        std::to_string(i) + ".jpg");
    return names;
}

// Where the rename benchmarks run, each place with its label: /dev/shm
// ("tmpfs") where it is there, and $TMPDIR, else /var/tmp where it may be
// written, else the current folder ("disk").
inline std::vector<std::pair<std::string, const char*>> batchPlaces() {
    std::vector<std::pair<std::string, const char*>> places;
    std::error_code noShm;
    if (std::filesystem::is_directory("/dev/shm", noShm)) places.emplace_back("/dev/shm", "tmpfs");
    const char* tmp = std::getenv("TMPDIR");
    places.emplace_back(tmp && *tmp                            ? tmp
                        : quill::testing::canWrite("/var/tmp") ? "/var/tmp"
                                                               : ".",
                        "disk");
    return places;
}

} // namespace quill::bench
