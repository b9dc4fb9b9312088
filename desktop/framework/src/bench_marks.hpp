// Timing marks for the start-up benchmark. They exist only in builds with the test hooks and
// only when GLYFO_BENCH_MARKS names a file; release builds compile them away.
#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace glyfo_desktop::detail::bench {

// Appends "<wall clock µs> <subject> <event>" (or "... <subject>" without an event) to the
// marks file. The parts are joined only when marks are being written.
void mark(std::string_view subject, std::string_view event = {});

// Once the page has loaded: asks the page GLYFO_BENCH_PROBE (a script that yields a true value
// when the page counts as drawn) every few milliseconds and marks "<label> probe" when it
// first holds, followed by the value when that is a string. Gives up after ten seconds.
// GLYFO_BENCH_PROBE_NEXT, when set, is asked after that (every 50 ms, for up to ten minutes)
// and marked as "<label> probe-next".
void watch(WebKitWebView* view, std::string_view label);

}  // namespace glyfo_desktop::detail::bench
