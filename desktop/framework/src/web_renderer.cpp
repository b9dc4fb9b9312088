// How this process and its web processes draw: the shared-memory path and no GL where the
// machine has no GPU render node, and scripts without the optimising JIT (see
// compat::choose_web_renderer).
#include <dlfcn.h>

#include <vector>

#include "compat.hpp"
#include "glyfo_desktop/builder.hpp"

namespace glyfo_desktop::detail {

namespace {

bool has_render_node() {
  bool found = false;
  if (auto* dir = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      if (g_str_has_prefix(name, "renderD")) found = true;
    }
    g_dir_close(dir);
  }
  return found;
}

// libglvnd reads its list of EGL drivers once per process, at the first EGL call. Making
// that call here with an empty list leaves this process without a driver for good, while
// the web processes started later (which inherit the environment as restored) find Mesa
// as usual: they cannot draw without it.
void leave_this_process_without_egl() {
  if (g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") || g_getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!egl) return;
  using QueryString = const char* (*)(void* display, int name);
  if (auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"))) {
    constexpr int egl_extensions = 0x3055;
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "", TRUE);
    query(nullptr, egl_extensions);
    g_unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
  }
  dlclose(egl);
}

std::vector<const char*>& set_variables() {
  static std::vector<const char*> names;
  return names;
}

void set_unless_given(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  set_variables().push_back(name);
}

}  // namespace

const std::vector<const char*>& compat::renderer_variables() { return set_variables(); }

void compat::choose_web_renderer() {
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  // The app's pages run short scripts on each key, which the baseline JIT makes fast enough:
  // the optimising tier's compilations kept about 7 MiB in every web process (its code and
  // what its compiler left in the allocator) and made no key or start faster.
  set_unless_given("JSC_useDFGJIT", "0");
  if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") || has_render_node()) return;
  set_unless_given("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // With frames handed over in shared memory this process never draws with GL, yet GDK
  // would probe GLX at display open and WebKit would open an EGL display: each loads
  // Mesa's software renderer and its LLVM, tens of MiB and tens of ms for nothing.
  set_unless_given("GDK_GL", "disable");
  leave_this_process_without_egl();
}

}  // namespace glyfo_desktop::detail

namespace glyfo_desktop {

void prepare_graphics() { detail::compat::choose_web_renderer(); }

}  // namespace glyfo_desktop
