// Byte-level helpers of the URL parser: percent-encode sets, percent-decoding and UTF-8 repair.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char c, EncodeSet set);

// Appends `c` to `out`, as "%XX" when it belongs to `set`. Bytes of multi-byte UTF-8
// sequences are always in every set, so encoding byte by byte equals encoding code points.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

std::string percent_decode(std::string_view text);

// Replaces every ill-formed UTF-8 sequence with U+FFFD, as a UTF-8 decoder would.
std::string repair_utf8(std::string_view text);
bool is_ascii(std::string_view text);

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr int hex_value(int c) {
    return is_ascii_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

} // namespace url::detail
