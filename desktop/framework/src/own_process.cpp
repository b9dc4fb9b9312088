// The program's own arguments and file, read from /proc.
#include "own_process.hpp"

#include <glib.h>

#include <string_view>

#include "gobject_ptr.hpp"

namespace glyfo_desktop::detail {

// Splits /proc/self/cmdline at its NUL bytes. A file that cannot be read gives an empty list.
std::vector<std::string> own_arguments() {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/cmdline", &raw, &length, nullptr)) return {};
  GCharPtr contents(raw);
  std::string all(contents.get(), length);
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends with a NUL, the last one too, so start steps past it to all.size() and no
  // empty argument is added at the end: "a\0bc\0" gives "a" and "bc". A last argument without a
  // NUL is taken up to the end of the text.
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The link of a file that has been replaced ends in " (deleted)". That suffix is cut off, and
// "/proc/self/exe" itself is used when what is left is empty or not executable.
std::string own_executable() {
  GCharPtr link(g_file_read_link("/proc/self/exe", nullptr));
  std::string path = link ? link.get() : "";
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.erase(path.size() - deleted.size());
  if (!path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE)) return path;
  return "/proc/self/exe";
}

// The pointers stay valid only while args lives and its strings are not resized. The extra
// reserved slot holds the closing null pointer.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace glyfo_desktop::detail
