// Desktop services: the clipboard and the opener (browser and file manager).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "glyfo_desktop/types.hpp"

namespace glyfo_desktop {

class Clipboard {
 public:
  Clipboard() = default;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;
  virtual ~Clipboard() = default;

  // Replaces the CLIPBOARD selection with plain text and hands it to the clipboard manager
  // when there is one, so it survives this program. Any thread.
  virtual Result<void> write_text(std::string_view text) = 0;
  virtual Result<std::string> read_text() = 0;
};

class Opener {
 public:
  Opener() = default;
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;
  virtual ~Opener() = default;

  // Opens an address in the user's default browser.
  virtual Result<void> open_url(std::string_view url) = 0;
  // Shows a file or folder selected in the file manager; where the file manager cannot
  // select items, opens the containing folder.
  virtual Result<void> reveal_item(const std::filesystem::path& path) = 0;
};

}  // namespace glyfo_desktop
