/*
 * Turns the host text of a URL into its serialised form. parse_host chooses the route. Bracketed
 * text goes through parse_ipv6 and serialise_ipv6. A non-special host is only checked for
 * forbidden code points and then C0-percent-encoded. A special host is percent-decoded, repaired
 * to UTF-8, mapped to ASCII by domain_to_ascii through libidn2 and checked again, then handed to
 * parse_ipv4 when its last label looks numeric. The helpers share no state, and each result or
 * failure message travels back in a std::expected.
 */
#include "host.h"

#include "encoding.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include <idn2.h>

namespace url::detail {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// These bytes are refused in any host. '%' is not among them, so opaque hosts keep their escapes.
bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// Domains also refuse any '%' left after percent-decoding, every C0 control and DEL.
bool is_forbidden_domain_code_point(unsigned char c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always returns at least one part. "a..b." gives "a", "", "b", "", and an empty text gives one
// empty part.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// An IPv4 number in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix). Values beyond
// 32 bits saturate: they are rejected by the caller anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // A lone "0" stays decimal. "0x" with no digits yields 0, because the loop then sees nothing.
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const bool valid = radix == 16 ? is_ascii_hex_digit(c)
                           : radix == 10 ? is_ascii_digit(c)
                                         : (c >= '0' && c <= '7');
        if (!valid)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(hex_value(c));
        // Saturating at 2^32 keeps the multiplication from overflowing 64 bits on long inputs,
        // while the value still exceeds every limit parse_ipv4 checks.
        if (value > 0xFFFFFFFFull)
            value = 0x100000000ull;
    }
    return value;
}

// Decides whether a domain must be parsed as IPv4. One trailing dot is ignored; the last label
// then counts when it is all decimal digits or a valid octal or 0x number. "foo.09" counts because
// it is all digits, and then fails in parse_ipv4. "foo.0x" counts; "foo.bar" does not.
bool ends_in_a_number(std::string_view text) {
    std::vector<std::string_view> parts = split_on_dots(text);
    // An empty input, which splits into a single empty part, is not a number.
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last)
            all_digits = all_digits && is_ascii_digit(c);
        if (all_digits)
            return true;
    }
    return parse_ipv4_number(last).has_value();
}

// Accepts one to four numbers. Every number but the last must fit in a byte, and the last fills
// all remaining bytes.
std::expected<std::string, std::string> parse_ipv4(std::string_view text) {
    std::vector<std::string_view> parts = split_on_dots(text);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::unexpected("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number)
            return std::unexpected("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255)
            return std::unexpected("invalid IPv4 address");
    // With n numbers the last gets 5 - n bytes, so it must be below 2^32 for one number, 2^24 for
    // two, 2^16 for three and 256 for four.
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size()))))
        return std::unexpected("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out += '.';
    }
    return out;
}

// Pieces fill address from left to right. compress records the piece index where "::" appeared, so
// that the pieces written after it can later be moved to the end.
std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) -> int {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
    };
    // A leading colon is accepted only as the start of "::".
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        ++piece;
        compress = piece;
    }
    while (at(pointer) != -1) {
        if (piece == 8)
            return std::nullopt;
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            ++piece;
            compress = piece;
            continue;
        }
        // Reads up to four hex digits per piece. A fifth digit is left in place, and the checks
        // below then reject it.
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        // A '.' after the digits starts an embedded IPv4 tail. The pointer backs up to reread
        // those digits as decimal, and the tail needs two free pieces.
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            pointer -= length;
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(pointer)))
                    return std::nullopt;
                while (is_ascii_digit(at(pointer))) {
                    const auto number = static_cast<unsigned>(at(pointer) - '0');
                    // A number with a leading zero is rejected: "01" fails, while "0" alone is
                    // accepted.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++pointer;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        // A single colon must be followed by more text. A second colon is handled at the top of
        // the loop as the compression.
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == -1)
                return std::nullopt;
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Swaps the pieces written after the compression point to the end, working right to left; the
    // slots they leave take the untouched zeros. Without "::", exactly eight pieces are required.
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// best starts at 1, so a lone zero piece is written as "0". For 2001, db8, 0, 0, 0, 0, 0, 1, the
// run at index 2 wins and the output is "[2001:db8::1]".
std::string serialise_ipv6(const Ipv6Address& address) {
    // The first longest run of two or more zero pieces becomes "::".
    std::optional<std::size_t> compress;
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0)
            ++run;
        if (run > best) {
            best = run;
            compress = i;
        }
        // Skips past a whole zero run, so a run is counted only from its first piece.
        i += run == 0 ? 1 : run;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        // The previous piece already wrote its ':', so only a compression at index 0 needs both
        // colons. A run at the end gives "1::".
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string hex;
        unsigned value = address[i];
        // Lower-case hex without leading zeros; a zero piece is written as "0".
        do {
            hex.insert(hex.begin(), digits[value & 0xF]);
            value >>= 4;
        } while (value != 0);
        out += hex;
        if (i != 7)
            out += ':';
    }
    out += ']';
    return out;
}

// Ideographic and fullwidth full stops separate labels like '.' does.
std::string unify_label_separators(std::string_view domain) {
    std::string out;
    out.reserve(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) {
        const std::string_view rest = domain.substr(i);
        if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
            rest.starts_with("\xEF\xBD\xA1")) {
            out += '.';
            // This step plus the loop's increment skips all three bytes of the matched separator.
            i += 2;
        } else {
            out += domain[i];
        }
    }
    return out;
}

// The four code points that non-transitional processing keeps and transitional maps.
bool has_deviation_character(std::string_view label) {
    return label.find("\xC3\x9F") != std::string_view::npos ||     // sharp s
           label.find("\xCF\x82") != std::string_view::npos ||     // final sigma
           label.find("\xE2\x80\x8C") != std::string_view::npos || // zero width non-joiner
           label.find("\xE2\x80\x8D") != std::string_view::npos;   // zero width joiner
}

struct IdnaResult {
    int rc = IDN2_OK;
    std::string ascii;
};

// On success, copies libidn2's allocated output into the result and frees it. For any other return
// code the output is not read, and ascii stays empty.
IdnaResult idna_lookup(const std::string& label, int flags) {
    char* output = nullptr;
    IdnaResult result;
    result.rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                               reinterpret_cast<std::uint8_t**>(&output), flags);
    if (result.rc == IDN2_OK) {
        result.ascii = output;
        idn2_free(output);
    }
    return result;
}

// UTS #46 ToASCII, non-transitional, without the STD3, hyphen and DNS length checks. ASCII
// labels only fold case (that includes "xn--" labels, which browsers pass through). libidn2
// adds the IDNA2008 repertoire check to non-transitional processing, which rejects symbols
// such as U+2603 that UTS #46 allows; for a label without deviation characters transitional
// processing gives the same mapping without that check (it still rejects what UTS #46
// disallows, but skips the bidi rule, so only that one rejection is retried).
std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
    // A wholly ASCII domain skips IDNA and only has its case folded. Its labels are then judged
    // only by the forbidden code point checks in parse_host.
    if (is_ascii(domain)) {
        std::string lower = domain;
        for (char& c : lower)
            c = to_ascii_lower(c);
        return lower;
    }
    std::string result;
    bool first = true;
    const std::string separated = unify_label_separators(domain);
    // Labels are handled one at a time, so the ASCII labels of a mixed domain also bypass libidn2.
    for (std::string_view label : split_on_dots(separated)) {
        if (!first)
            result += '.';
        first = false;
        if (is_ascii(label)) {
            for (char c : label)
                result += to_ascii_lower(c);
            continue;
        }
        const std::string text(label);
        // The round trip re-checks the A-label as an IDNA2008 name, which refuses the ASCII
        // symbols ("$", "(", "*") that UTS #46 keeps without the STD3 rules.
        constexpr int common_flags = IDN2_NFC_INPUT | IDN2_NO_ALABEL_ROUNDTRIP;
        auto mapped = idna_lookup(text, IDN2_NONTRANSITIONAL | common_flags);
        // Any other failure code, or a label holding a deviation character, is reported without a
        // retry.
        if (mapped.rc == IDN2_DISALLOWED && !has_deviation_character(text))
            mapped = idna_lookup(text, IDN2_TRANSITIONAL | common_flags);
        if (mapped.rc != IDN2_OK)
            return std::unexpected("invalid domain");
        result += mapped.ascii;
    }
    // An empty mapping is refused as a domain.
    if (result.empty())
        return std::unexpected("invalid domain");
    return result;
}

} // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // A '[' must be closed by a final ']'. "[" alone fails, because its last byte is not ']'.
        if (input.back() != ']' || input.size() < 2)
            return std::unexpected("invalid IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected("invalid IPv6 address");
        return serialise_ipv6(*address);
    }
    // Opaque hosts of non-special URLs get no decoding and no IDNA. Only bytes outside printable
    // ASCII become %XX, so an existing escape such as "%41" stays as written.
    if (!special) {
        for (char c : input)
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
                return std::unexpected("forbidden host code point");
        std::string out;
        append_encoded(out, input, EncodeSet::C0Control);
        return out;
    }
    const std::string domain = repair_utf8(percent_decode(input));
    // IDNA leaves ASCII as it is, so these fail either way; checking first also keeps a NUL
    // from cutting the text short on its way through libidn2's C strings.
    for (char c : domain)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::unexpected("forbidden host code point");
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return ascii;
    // IDNA mapping may turn a non-ASCII code point into an ASCII one, so the forbidden set is
    // applied to the mapped result as well.
    for (char c : *ascii)
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::unexpected("forbidden host code point");
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return ascii;
}

} // namespace url::detail
