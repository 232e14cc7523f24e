#pragma once
// What every benchmark program prints for the summary of scripts/bench.sh: one
// line per step, with our figure, the baseline measured in the same run, and
// the target, after its own human-readable output.
//
//   @row|<step>|<unit>|<ours>|<baseline or ->|<target: <=2x, <2000, or ->
#include <algorithm>
#include <benchmark/benchmark.h>
#include <clocale>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace quill::bench {

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// 100000 as "100,000".
inline std::string grouped(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t i = digits.size(); i > 3; i -= 3)
        digits.insert(i - 3, ",");
    return digits;
}

// Figures with a decimal point whatever locale the program runs under.
inline void numbersInC() {
    std::setlocale(LC_NUMERIC, "C");
}

// A step measured against a baseline; the ratio is printed here too, so the
// program alone tells whether the target is met; maxRatio <= 0: a comparison
// without a target.
inline void printRatioRow(const std::string& step, double ours, double baseline, double maxRatio,
                          const char* unit = "ms") {
    numbersInC();
    const double ratio = baseline > 0 ? ours / baseline : 0;
    std::printf("%-58s %9.1f %s vs %9.1f %s = %5.2fx", step.c_str(), ours, unit, baseline, unit,
                ratio);
    if (maxRatio > 0)
        std::printf(" (target <= %.1fx: %s)\n", maxRatio, ratio <= maxRatio ? "met" : "MISSED");
    else
        std::printf("\n");
    std::printf("@row|%s|%s|%.3f|%.3f|", step.c_str(), unit, ours, baseline);
    if (maxRatio > 0)
        std::printf("<=%gx\n", maxRatio);
    else
        std::printf("-\n");
    std::fflush(stdout);
}

// A figure with an absolute limit (limit <= 0: no target).
inline void printFigureRow(const std::string& step, double value, const char* unit,
                           double limit = 0) {
    numbersInC();
    if (limit > 0) {
        std::printf("%-58s %9.1f %s (target < %g %s: %s)\n", step.c_str(), value, unit, limit, unit,
                    value < limit ? "met" : "MISSED");
        std::printf("@row|%s|%s|%.3f|-|<%g\n", step.c_str(), unit, value, limit);
    } else {
        std::printf("%-58s %9.1f %s\n", step.c_str(), value, unit);
        std::printf("@row|%s|%s|%.3f|-|-\n", step.c_str(), unit, value);
    }
    std::fflush(stdout);
}

// Google Benchmark with the repetitions of the benchmarks in random turns, so
// that a figure and its baseline meet the same state of the machine; the
// reporter below takes the medians. Flags on the command line still win.
inline void initializeInterleaved(int& argc, char** argv) {
    static std::vector<char*> args;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.assign(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int n = argc + 1;
    benchmark::Initialize(&n, args.data());
}

// Whether a run ended in an error. Google Benchmark 1.8 replaced the flag
// error_occurred (1.7, Debian 12) by the state skipped (Debian 13 has 1.9);
// a run skipped on purpose has no figure either.
template <typename R> bool runFailed(const R& run) {
    if constexpr (requires { run.skipped; })
        return static_cast<unsigned>(run.skipped) != 0;
    else
        return run.error_occurred;
}

// Keeps the time per iteration of every Google Benchmark run, in ms (the
// median of the repetitions when there are several), so that the program can
// print its ratios when all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations <= 0 || runFailed(run)) continue;
            const std::string& name = run.run_name.function_name;
            const double t =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                ms[name] = t;
                fromMedian_[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !fromMedian_[name]) {
                ms[name] = t;
            }
        }
    }
    bool has(const std::string& name) const { return ms.count(name) != 0; }
    std::map<std::string, double> ms;

private:
    std::map<std::string, bool> fromMedian_;
};

} // namespace quill::bench
