#include "common/json_text.h"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

namespace tarnwick {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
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
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

namespace {

struct Sequence {
    std::size_t length; // bytes covered, at least one
    bool valid;
};

// The UTF-8 sequence that starts at `i`. An invalid one covers its longest prefix that could
// still have begun a character (the "maximal subpart" that one U+FFFD replaces).
Sequence scan_sequence(std::string_view s, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = at(i);
    if (lead < 0x80)
        return {1, true};
    std::size_t length = 0;
    std::uint8_t second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0; // no overlong forms
        if (lead == 0xED)
            second_high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F; // nothing above U+10FFFF
    } else {
        return {1, false};
    }
    std::size_t k = 1;
    for (; k < length && i + k < s.size(); ++k) {
        const std::uint8_t b = at(i + k);
        if (b < (k == 1 ? second_low : 0x80) || b > (k == 1 ? second_high : 0xBF))
            break;
    }
    return {k, k == length};
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    // simdjson picks the widest vector unit the processor has at run time: the log tail
    // checks whole files of back-end output, at several gigabytes a second.
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

bool is_valid_utf8_plain(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time: most output is ASCII.
        std::uint64_t word = 0;
        while (i + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0)
                break;
            i += sizeof word;
        }
        if (i == bytes.size())
            break;
        const Sequence sequence = scan_sequence(bytes, i);
        if (!sequence.valid)
            return false;
        i += sequence.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Sequence sequence = scan_sequence(bytes, i);
        if (sequence.valid)
            out.append(bytes.substr(i, sequence.length));
        else
            out += "\xEF\xBF\xBD";
        i += sequence.length;
    }
    return out;
}

} // namespace tarnwick
