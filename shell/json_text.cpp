/*
 * Writes text as JSON string literals and checks or repairs UTF-8. valid_sequence_length accepts
 * only well-formed sequences, and is_valid_utf8 walks the bytes with it. utf8_lossy copies valid
 * sequences and replaces each maximal invalid subpart, measured by invalid_subpart_length, with
 * one U+FFFD.
 */
#include "shell/json_text.h"

#include <cstdint>

namespace tarnwick {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Bytes at or above 0x80 pass unchanged, so the literal is valid JSON text only when the input
    // is valid UTF-8.
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out.push_back(hex[byte >> 4]);
                out.push_back(hex[byte & 0xF]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

std::string json_string(std::string_view text) {
    std::string out;
    // Two extra bytes for the quotes; escapes may still grow the string.
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = at(i);
    if (b0 < 0x80)
        return 1;
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only encode code points below 0x80 (overlong
    // forms).
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // Narrowed second-byte ranges reject overlong E0 80..9F and F0 80..8F, surrogates ED
        // A0..BF, and values above U+10FFFF from F4 90 on.
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // A lead byte at the end of the input, or one with too few bytes after it, makes the whole
    // sequence invalid.
    if (i + 1 >= s.size() || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (i + k >= s.size() || at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    }
    return len;
}

// Length of the maximal prefix of an invalid sequence at `i` that is replaced by one U+FFFD
// (the WHATWG/Unicode "maximal subpart" practice).
std::size_t invalid_subpart_length(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t b0 = at(i);
    std::size_t len = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // A byte that cannot start a sequence, a stray continuation byte included, is replaced on
        // its own.
        return 1;
    }
    std::size_t k = 1;
    // "E2 82" at the end of the input: 0x82 is accepted, then the end stops the loop, giving 2, so
    // both bytes become one U+FFFD; "E2 41" gives 1, and the 'A' is copied next.
    for (; k < len && i + k < s.size(); ++k) {
        std::uint8_t b = at(i + k);
        std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h)
            break;
    }
    return k;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = valid_sequence_length(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = valid_sequence_length(bytes, i);
        if (n != 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // invalid_subpart_length is at least 1, so the loop always advances.
            i += invalid_subpart_length(bytes, i);
        }
    }
    return out;
}

} // namespace tarnwick
