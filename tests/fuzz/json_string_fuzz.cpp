// The JSON string writer against a real JSON library: for any bytes, the text made of them
// (invalid sequences as U+FFFD) is written so that nlohmann::json reads back exactly that text,
// and byte for byte as nlohmann::json itself writes it (same escapes, "/" and non-ASCII raw).
// The replacement itself is checked against the Encoding standard's UTF-8 decoder.
#include "common/json_text.h"

#include <nlohmann/json.hpp>

#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The UTF-8 decoder of the WHATWG Encoding standard, step by step, re-encoded as UTF-8.
std::string whatwg_decode(std::string_view bytes) {
    std::string out;
    std::uint32_t code_point = 0;
    int needed = 0, seen = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    for (std::size_t i = 0; i <= bytes.size();) {
        if (i == bytes.size()) {
            if (needed != 0)
                out += "\xEF\xBF\xBD";
            break;
        }
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0)
                    lower = 0xA0;
                if (byte == 0xED)
                    upper = 0x9F;
                needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower = 0x90;
                if (byte == 0xF4)
                    upper = 0x8F;
                needed = 3;
                code_point = byte & 0x7;
            } else {
                out += "\xEF\xBF\xBD";
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte is not consumed: it starts over.
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += "\xEF\xBF\xBD";
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen != needed)
            continue;
        append_utf8(out, code_point);
        code_point = 0;
        needed = seen = 0;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string text = tarnwick::utf8_lossy(input);
    fuzz::require(text == whatwg_decode(input), "utf8_lossy decodes as the Encoding standard");
    fuzz::require(tarnwick::is_valid_utf8(text), "utf8_lossy gives valid UTF-8");
    fuzz::require(tarnwick::is_valid_utf8(input) == (text == input), "valid input is kept, invalid input is changed");

    std::string written = "prefix";
    tarnwick::append_json_string(written, text);
    fuzz::require(written.starts_with("prefix"), "append_json_string appends");
    written.erase(0, 6);
    fuzz::require(written == tarnwick::json_string(text), "json_string and append_json_string agree");

    // Throws (and so fails the run) on anything that is not one valid JSON value.
    const nlohmann::json parsed = nlohmann::json::parse(written);
    fuzz::require(parsed.is_string() && parsed.get<std::string>() == text, "the JSON reads back as the text");
    fuzz::require(written == nlohmann::json(text).dump(), "written byte for byte as nlohmann::json writes it");
    return 0;
}
