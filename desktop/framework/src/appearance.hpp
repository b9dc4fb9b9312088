// Light or dark: follows the desktop's colour-scheme preference (the settings portal), which
// GTK 3 does not read by itself, so that the pages' prefers-color-scheme matches the desktop.
#pragma once

#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace glyfo_desktop::detail {

class AppearanceWatch {
 public:
  AppearanceWatch();
  AppearanceWatch(const AppearanceWatch&) = delete;
  AppearanceWatch& operator=(const AppearanceWatch&) = delete;
  ~AppearanceWatch();

 private:
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace glyfo_desktop::detail
