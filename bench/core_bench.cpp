// Targets: one-word query <= 200 us median, 12-word sentence <= 1 ms, scan of 600 characters
// <= 50 us, catalog build <= 20 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "glyfo_core/emoji.hpp"
#include "glyfo_core/search.hpp"

#include "chat_text.hpp"

namespace glyfo_core::emoji::detail {
extern const std::string_view catalog_text;
}

namespace {

void search_query(benchmark::State& state, std::string_view query) {
  for (auto _ : state) {
    auto found = glyfo_core::search::search(query, 96);
    benchmark::DoNotOptimize(found.data());
  }
}

BENCHMARK_CAPTURE(search_query, one_word, std::string_view("heart"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search_query, short_word, std::string_view("ca"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search_query, german_word, std::string_view("Katze"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search_query, sentence_12_words,
                  std::string_view("I am so happy that we finally won the big game tonight"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search_query, emoji, std::string_view("\U0001F600"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search_query, miss, std::string_view("zzqxqzz"))->Unit(benchmark::kMicrosecond);

void scan_600(benchmark::State& state) {
  const auto text = glyfo_bench::chat_text();
  for (auto _ : state) {
    auto found = glyfo_core::emoji::scan(text);
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(scan_600)->Unit(benchmark::kMicrosecond);

void catalog_build(benchmark::State& state) {
  for (auto _ : state) {
    auto built = glyfo_core::emoji::Catalog::from_text(glyfo_core::emoji::detail::catalog_text);
    benchmark::DoNotOptimize(built->items().data());
  }
}
BENCHMARK(catalog_build)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The very first search builds the catalog and prepares the search texts: what the
  // user waits for once per run.
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(glyfo_core::search::search("heart", 96).size());
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  std::printf("first search (catalog build and search preparation included): %.2f ms\n",
              first.count());

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
