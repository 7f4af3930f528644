/*
 * Implements the byte-level helpers: membership in the percent-encode sets, percent-encoding of
 * one byte or a whole string, percent-decoding, an ASCII test and UTF-8 repair. append_encoded
 * asks in_encode_set about each byte, so the chosen EncodeSet alone decides which printable ASCII
 * bytes stay literal. Bytes below 0x20 or above 0x7E are encoded in every set. repair_utf8 lets
 * the parser treat its input as well-formed UTF-8 before it works byte by byte.
 */
#include "encoding.h"

#include <cstdint>

namespace url::detail {

// Bytes outside printable ASCII belong to every set: controls, DEL and each byte of a multi-byte
// UTF-8 sequence. Each case below therefore lists only its printable ASCII members.
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::Path:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '^' ||
               c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
               c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= '^') || c == '|';
    }
    // Reached only for a value outside the enumerators, which is then treated as encoding
    // everything.
    return true;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    // Upper-case hex digits: 0xE9 gives "%E9", with the high nibble from c >> 4 and the low nibble
    // from c & 0xF.
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char c : text)
        append_encoded(out, static_cast<unsigned char>(c), set);
}

// A '%' needs two hex digits after it. "%2e" becomes '.', while "%2", "%zz" and a trailing '%' are
// copied unchanged. A decoded byte is never decoded a second time.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
            is_ascii_hex_digit(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string repair_utf8(std::string_view text) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    while (i < text.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t needed = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            // E0 must be followed by A0..BF and F0 by 90..BF, which excludes overlong forms. F4 is
            // capped at 8F, which keeps code points at or below U+10FFFF.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        // A maximal valid prefix of a sequence becomes one U+FFFD.
        std::size_t seen = 0;
        while (seen < needed && i + 1 + seen < text.size()) {
            const unsigned char next = byte(i + 1 + seen);
            const bool ok = seen == 0 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!ok)
                break;
            ++seen;
        }
        if (seen == needed)
            out.append(text.substr(i, needed + 1));
        else
            out += replacement;
        // The pointer moves past the lead and every continuation byte that matched. For E2 82 41,
        // one U+FFFD replaces E2 82, and 41 is then read as ASCII.
        i += 1 + seen;
    }
    return out;
}

} // namespace url::detail
