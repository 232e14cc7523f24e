// BuildPreview over 100,000 generated names.
#include <benchmark/benchmark.h>

#include "naming/name_builder.h"

namespace {

std::vector<std::string> generatedNames(size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    const char* words[] = {"scan", "ucheta", "zaveritel", "IMG", "doc"};
    for (size_t i = 0; i < n; ++i)
        names.push_back(std::string(words[i % 5]) + "_" + std::to_string(i % 997) + "_" +
                        std::to_string(i) + (i % 3 ? ".jpg" : ".tif"));
    return names;
}

void BM_BuildPreview(benchmark::State& state) {
    const auto names = generatedNames(static_cast<size_t>(state.range(0)));
    quill::naming::NameInputs in;
    in.findList = {"ucheta", "zaveritel"};
    in.putList = {"list_ucheta", "list_zaveritel"};
    for (auto _ : state) benchmark::DoNotOptimize(quill::naming::BuildPreview(names, in));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["ns_per_name"] = benchmark::Counter(
        double(state.iterations() * state.range(0)),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildPreview)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
