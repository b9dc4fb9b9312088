// glyfo_asset_pack --dist <folder> --out <file.cpp> [--skip <relative path>]...
// Writes the asset table source; leaves the file untouched when nothing changed, so an
// unchanged front end does not recompile the table.
#include "pack.hpp"

#include <sodium.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::filesystem::path dist;
  std::filesystem::path out;
  std::vector<std::string> skip;
  // Reads options in pairs; an unknown option stops the scan and later pairs go unread.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--dist") {
      dist = args[i + 1];
    } else if (args[i] == "--out") {
      out = args[i + 1];
    } else if (args[i] == "--skip") {
      skip.push_back(args[i + 1]);
    } else {
      break;
    }
  }
  // An odd argument count means an option came without its value.
  if (dist.empty() || out.empty() || args.size() % 2 != 0) {
    std::cerr << "usage: glyfo_asset_pack --dist <folder> --out <file.cpp> [--skip <relative path>]...\n";
    return 2;
  }
  // render_table hashes with libsodium, which must be initialised before that call.
  if (sodium_init() < 0) {
    std::cerr << "glyfo_asset_pack: libsodium did not initialise\n";
    return 1;
  }
  const auto files = glyfo_asset_pack::collect(dist, skip);
  if (!files) {
    std::cerr << "glyfo_asset_pack: " << files.error() << '\n';
    return 1;
  }
  const auto source = glyfo_asset_pack::render_table(*files);
  if (!source) {
    std::cerr << "glyfo_asset_pack: " << source.error() << '\n';
    return 1;
  }
  // The output is left alone only when it holds exactly the new source: reading that many bytes
  // succeeds and nothing follows. A shorter, longer or different file falls through to a rewrite.
  if (std::filesystem::exists(out)) {
    std::ifstream existing(out, std::ios::binary);
    std::string text(source->size(), '\0');
    if (existing.read(text.data(), static_cast<std::streamsize>(text.size())) && existing.peek() == EOF &&
        text == *source) {
      return 0;
    }
  }
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << *source;
  file.close();
  // Checked after close so that a failed final flush is also reported as a write error.
  if (!file) {
    std::cerr << "glyfo_asset_pack: cannot write " << out << '\n';
    return 1;
  }
  return 0;
}
