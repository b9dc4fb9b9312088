# Turns a file into a C++ source holding its bytes, for the catalog compiled into the program.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from emoji.json at build time; do not edit.
#include <cstddef>
#include <string_view>

namespace glyfo_core::emoji::detail {
namespace {
constexpr unsigned char bytes[] = {
${bytes}0x00};
}  // namespace

extern const std::string_view catalog_text;
const std::string_view catalog_text{reinterpret_cast<const char*>(bytes), ${size}};
}  // namespace glyfo_core::emoji::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
