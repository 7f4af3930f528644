# Writes a C++ header holding a file's bytes as a constexpr array.
#   cmake -DINPUT=<file> -DOUTPUT=<header> -DNAME=<identifier> -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes per line keep the generated file readable in a debugger.
string(REPEAT "0x..," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${source_name}; do not edit.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick::embedded {

// Aligned for readers that map the bytes in place (GResource wants 8).
alignas(8) inline constexpr std::array<std::uint8_t, ${size}> ${NAME}{
    ${bytes}
};

} // namespace tarnwick::embedded
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
