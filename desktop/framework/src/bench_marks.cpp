#include "bench_marks.hpp"

#include <cstdio>
#include <string>

#include <glyfo/build_settings.hpp>

#include "c_wall.hpp"
#include "gobject_ptr.hpp"

namespace glyfo_desktop::detail::bench {

namespace {

const char* marks_file() {
  if constexpr (!glyfo::build::test_hooks) return nullptr;
  return g_getenv("GLYFO_BENCH_MARKS");
}

struct Watch {
  GObjectPtr<WebKitWebView> view;
  std::string label;
  std::string probe;
  gint64 deadline = 0;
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
          mark(watch->label + " gave-up");
          watch->done = true;
        }
        if (watch->done) {
          delete watch;
          return G_SOURCE_REMOVE;
        }
        ask(watch);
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
    std::string text = watch->label + " probe";
    if (jsc_value_is_string(value.get())) {
      GCharPtr detail(jsc_value_to_string(value.get()));
      text += ' ';
      text += detail.get();
    }
    mark(text);
    watch->done = true;
  });
}

void ask(Watch* watch) {
  watch->waiting = true;
  webkit_web_view_evaluate_javascript(watch->view.get(), watch->probe.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_answer, watch);
}

}  // namespace

void mark(std::string_view label) {
  const char* path = marks_file();
  if (!path) return;
  if (auto* file = std::fopen(path, "a")) {
    std::fprintf(file, "%lld %.*s\n", static_cast<long long>(g_get_real_time()), static_cast<int>(label.size()),
                 label.data());
    std::fclose(file);
  }
}

void watch(WebKitWebView* view, std::string_view label) {
  if (!marks_file()) return;
  const char* probe = g_getenv("GLYFO_BENCH_PROBE");
  if (!probe) return;
  auto* state = new Watch{ref(view), std::string(label), probe, g_get_monotonic_time() + 10 * G_USEC_PER_SEC};
  g_timeout_add(2, on_tick, state);
}

}  // namespace glyfo_desktop::detail::bench
