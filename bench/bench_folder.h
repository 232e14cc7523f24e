#pragma once
// The folders the window benchmarks fill with images.
#include <cstdio>
#include <filesystem>
#include <string>

namespace quill::bench {

// The i-th image of a benchmark folder: a thousand names for each first number.
inline std::string scanName(int i) {
    return "scan_" + std::to_string(1 + i / 1000) + "_" + std::to_string(1 + i % 1000) + ".jpg";
}

// An empty file at path (one that is there is emptied).
inline void makeEmptyFile(const std::filesystem::path& path) {
    if (std::FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
}

} // namespace quill::bench
