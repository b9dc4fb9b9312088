// Writing the start-up benchmark's timing marks, and watching a page until it has drawn.
#include "bench_marks.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <glyfo/build_settings.hpp>

#include "c_wall.hpp"
#include "gobject_ptr.hpp"

namespace glyfo_desktop::detail::bench {

namespace {

const char* marks_file() {
  if constexpr (!glyfo::build::test_hooks) return nullptr;
  return g_getenv("GLYFO_BENCH_MARKS");
}

struct Probe {
  std::string name;
  std::string script;
  gint64 every;     // µs between two questions
  gint64 patience;  // µs from the start of this probe until the watch gives up
};

struct Watch {
  GObjectPtr<WebKitWebView> view;
  std::string label;
  std::vector<Probe> probes;
  std::size_t at = 0;
  gint64 deadline = 0;
  gint64 next_ask = 0;
  bool waiting = false;
  bool done = false;
};

void ask(Watch* watch);

gboolean on_tick(gpointer data) {
  return guarded(
      [&]() -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        // An answer still on its way holds the watch: it is freed only once none is.
        if (watch->waiting) return G_SOURCE_CONTINUE;
        if (!watch->done && g_get_monotonic_time() > watch->deadline) {
          mark(watch->label, "gave-up");
          watch->done = true;
        }
        if (watch->done) {
          delete watch;
          return G_SOURCE_REMOVE;
        }
        if (g_get_monotonic_time() >= watch->next_ask) ask(watch);
        return G_SOURCE_CONTINUE;
      },
      G_SOURCE_REMOVE);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  guarded([&] {
    auto* watch = static_cast<Watch*>(data);
    watch->waiting = false;
    GErrorOut error;
    auto value = adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (!value || !jsc_value_to_boolean(value.get())) return;
    std::string text = watch->probes[watch->at].name;
    if (jsc_value_is_string(value.get())) {
      GCharPtr detail(jsc_value_to_string(value.get()));
      text += ' ';
      text += detail.get();
    }
    mark(watch->label, text);
    if (++watch->at == watch->probes.size()) {
      watch->done = true;
    } else {
      watch->deadline = g_get_monotonic_time() + watch->probes[watch->at].patience;
    }
  });
}

void ask(Watch* watch) {
  const auto& probe = watch->probes[watch->at];
  watch->waiting = true;
  watch->next_ask = g_get_monotonic_time() + probe.every;
  webkit_web_view_evaluate_javascript(watch->view.get(), probe.script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_answer, watch);
}

}  // namespace

void mark(std::string_view subject, std::string_view event) {
  const char* path = marks_file();
  if (!path) return;
  if (auto* file = std::fopen(path, "a")) {
    std::fprintf(file, "%lld %.*s%s%.*s\n", static_cast<long long>(g_get_real_time()),
                 static_cast<int>(subject.size()), subject.data(), event.empty() ? "" : " ",
                 static_cast<int>(event.size()), event.data());
    std::fclose(file);
  }
}

void watch(WebKitWebView* view, std::string_view label) {
  if (!marks_file()) return;
  const char* probe = g_getenv("GLYFO_BENCH_PROBE");
  if (!probe) return;
  auto* state = new Watch{ref(view), std::string(label), {{"probe", probe, 0, 10 * G_USEC_PER_SEC}}};
  // A second script for later measurements (typing into the shown page); asked seldom, so
  // that the asking itself costs the page next to nothing.
  if (const char* next = g_getenv("GLYFO_BENCH_PROBE_NEXT")) {
    state->probes.push_back({"probe-next", next, 50 * 1000, 600 * G_USEC_PER_SEC});
  }
  state->deadline = g_get_monotonic_time() + state->probes.front().patience;
  g_timeout_add(2, on_tick, state);
}

}  // namespace glyfo_desktop::detail::bench
