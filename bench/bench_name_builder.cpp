// BuildPreview over 100,000 generated names against a hand-written loop that
// builds the same names from the same inputs with plain std::string work. The
// two outputs are compared once before timing; the ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_report.h"
#include "naming/name_builder.h"

namespace {

// The ratio row in main spells this count out as "100,000", so the two must change together.
constexpr int nameCount = 100000;

// Each name depends on its index alone, so the check in main and both benchmarks work on identical
// input. Index 998 gives "IMG_1_998.jpg"; index 0 gives "scan_0_0.tif", whose numbers are both
// zero.
std::vector<std::string> generatedNames(size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    const char* words[] = {"scan", "ucheta", "zaveritel", "IMG", "doc"};
    for (size_t i = 0; i < n; ++i)
        names.push_back(std::string(words[i % 5]) + "_" + std::to_string(i % 997) + "_" +
                        std::to_string(i) + (i % 3 ? ".jpg" : ".tif"));
    return names;
}

// Only the lists are set; the other fields keep their defaults. Two of the five generated words
// match a find line, so both outcomes of the search are timed.
quill::naming::NameInputs openingInputs() {
    quill::naming::NameInputs in;
    in.findList = {"ucheta", "zaveritel"};
    in.putList = {"list_ucheta", "list_zaveritel"};
    return in;
}

// The yardstick: the naming rule written out directly, one string per name.
std::vector<std::string> handWritten(const std::vector<std::string>& names,
                                     const quill::naming::NameInputs& in) {
    const auto& f = in.fields;
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        // The first two digit groups; a group above 2147483647 ends the reading.
        std::int64_t number[2] = {0, 0};
        // Kept across both passes, so the second group is sought from where the first ended.
        size_t i = 0;
        for (int g = 0; g < 2; ++g) {
            while (i < name.size() && (name[i] < '0' || name[i] > '9'))
                ++i;
            if (i == name.size()) break;
            std::int64_t v = 0;
            // Once set, v stops growing while the loop still walks the digits. v therefore never
            // exceeds 21474836479, which fits 64 bits however long the group is.
            bool tooLarge = false;
            for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
                if (!tooLarge) tooLarge = (v = v * 10 + (name[i] - '0')) > 2147483647;
            if (tooLarge) break;
            number[g] = v;
        }
        // The last find line that occurs picks the put line beside it.
        const std::string* word = nullptr;
        bool matched = false;
        if (in.findAndPut)
            for (size_t k = 0; k < in.findList.size(); ++k)
                if (!in.findList[k].empty() && name.find(in.findList[k]) != std::string::npos) {
                    matched = true;
                    // The search goes on after a match: "ucheta_zaveritel.jpg" ends with
                    // "list_zaveritel". A last match without a put line clears the word an earlier
                    // match had chosen.
                    word = k < in.putList.size() ? &in.putList[k] : nullptr;
                }
        // Ten digits at most, so 16 bytes suffice. to_chars writes no terminator, hence the
        // lengths; a zero number keeps length 0 and prints nothing.
        char digits[2][16];
        size_t len[2] = {0, 0};
        for (int g = 0; g < 2; ++g)
            if (number[g] != 0)
                len[g] =
                    size_t(std::to_chars(digits[g], digits[g] + 16, number[g]).ptr - digits[g]);
        std::string s;
        // An upper bound, since the second prefix is counted even when it is left out below; the
        // appends never reallocate.
        s.reserve(f.namePrefix.size() + f.firstNumberPrefix.size() + len[0] + f.separator.size() +
                  f.secondNumberPrefix.size() + len[1] + (word ? word->size() : 0) +
                  f.extension.size());
        s += f.namePrefix;
        s += f.firstNumberPrefix;
        s.append(digits[0], len[0]);
        s += f.separator;
        // The second prefix disappears along with its number, while the first prefix and the
        // separator are written regardless.
        if (len[1] != 0) {
            s += f.secondNumberPrefix;
            s.append(digits[1], len[1]);
        }
        if (matched && word) s += *word;
        s += f.extension;
        out.push_back(std::move(s));
    }
    return out;
}

void BM_BuildPreview(benchmark::State& state) {
    const auto names = generatedNames(nameCount);
    const auto in = openingInputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(quill::naming::BuildPreview(names, in));
    // The rate is names per second and the inversion makes it seconds per name: 5 ms for 100,000
    // names gives 5e-8, or 50 ns.
    state.counters["ns_per_name"] =
        benchmark::Counter(double(state.iterations()) * nameCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The repetitions supply the median that RatioReporter stores; keep these settings equal to those
// of the hand-written loop.
BENCHMARK(BM_BuildPreview)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// Names and inputs are built before the timed loop, as in BM_BuildPreview, so only the building
// and freeing of the results differ.
void BM_HandWrittenLoop(benchmark::State& state) {
    const auto names = generatedNames(nameCount);
    const auto in = openingInputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(handWritten(names, in));
    state.counters["ns_per_name"] =
        benchmark::Counter(double(state.iterations()) * nameCount,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandWrittenLoop)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    quill::bench::initializeInterleaved(argc, argv);
    {
        // Both must give the same lines, or the comparison means nothing.
        const auto names = generatedNames(nameCount);
        const auto in = openingInputs();
        if (quill::naming::BuildPreview(names, in).lines != handWritten(names, in)) {
            std::fprintf(stderr, "bench_name_builder: the baseline builds other names\n");
            return 1;
        }
        std::printf("baseline gives the same %d names\n", nameCount);
    }
    quill::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A filter on the command line can leave either benchmark out, and then no ratio is printed.
    // The keys are the benchmark functions' names.
    if (reporter.has("BM_BuildPreview") && reporter.has("BM_HandWrittenLoop"))
        quill::bench::printRatioRow("BuildPreview, 100,000 names", reporter.ms["BM_BuildPreview"],
                                    reporter.ms["BM_HandWrittenLoop"], 2.0);
    benchmark::Shutdown();
    return 0;
}
