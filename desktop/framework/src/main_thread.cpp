// Which thread is the main one, and posting work to its loop.
#include "main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

#include "c_wall.hpp"

namespace glyfo_desktop::detail {

namespace {
std::atomic<std::thread::id> main_id{};
}

void mark_main_thread() noexcept { main_id.store(std::this_thread::get_id()); }

bool on_main_thread() noexcept { return main_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // An idle source always runs on the thread that runs the loop; g_main_context_invoke
  // would run fn right here on a worker whenever the loop is not iterating at that moment.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace glyfo_desktop::detail
