# Writes the raw RGBA file INPUT as a C++ byte array into OUTPUT; fails unless it holds EXPECTED_SIZE bytes.
file(SIZE "${INPUT}" _size)
if(NOT _size EQUAL EXPECTED_SIZE)
  message(FATAL_ERROR "${INPUT} has ${_size} bytes, expected ${EXPECTED_SIZE}")
endif()
file(READ "${INPUT}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# 16 bytes (80 characters) a line keeps the file readable in a diff.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from the 32x32 icon at build time. Do not edit.
#include \"icon_data.hpp\"

namespace glyfo_config::detail {
const std::array<std::uint8_t, ${EXPECTED_SIZE}> default_icon_rgba = {
    ${_bytes}
};
}  // namespace glyfo_config::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
