// Per-call time of the search and the scan, for bench/search/run.mjs, which sets it beside
// emoji-mart's SearchIndex. Prints one line per query: "<µs per call, median of batches>".
//   glyfo_search_timing ROUNDS QUERY...      a QUERY "scan:600" times scan over ~600 characters
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "glyfo_core/emoji.hpp"
#include "glyfo_core/search.hpp"

#include "chat_text.hpp"

namespace {

volatile std::size_t sink = 0;

template <typename Call>
double micros_per_call(int rounds, Call call) {
  // Batches of about a millisecond or more each; the median batch counts.
  int per_batch = 1;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_batch; ++i) sink = sink + call();
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(2) || per_batch > (1 << 20)) break;
    per_batch *= 2;
  }
  std::vector<double> batches;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < per_batch; ++i) sink = sink + call();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    batches.push_back(took.count() / per_batch);
  }
  std::ranges::sort(batches);
  return batches[batches.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROUNDS QUERY...\n", argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  glyfo_core::search::prepare();
  const auto text = glyfo_bench::chat_text();
  for (int i = 2; i < argc; ++i) {
    const std::string_view query = argv[i];
    const double micros = query == "scan:600"
                              ? micros_per_call(rounds, [&] { return glyfo_core::emoji::scan(text).size(); })
                              : micros_per_call(rounds, [&] { return glyfo_core::search::search(query, 96).size(); });
    std::printf("%.3f\n", micros);
  }
  return 0;
}
