#include "common/json_write.h"

#include <charconv>
#include <cstring>
#include <initializer_list>

#include "common/json_bytes.h"

namespace nimbrel {
namespace {

// The escape of every byte that needs one, packed little-endian into eight bytes, and its
// length; written without branching on which escape it is.
struct EscapeTable {
    std::uint64_t bytes[256] = {};
    std::uint8_t length[256] = {};

    constexpr EscapeTable() {
        constexpr char kDigits[] = "0123456789abcdef";
        for (unsigned c = 0; c < 0x20; ++c) {
            set(c, {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0xF]});
        }
        set('"', {'\\', '"'});
        set('\\', {'\\', '\\'});
        set('\b', {'\\', 'b'});
        set('\f', {'\\', 'f'});
        set('\n', {'\\', 'n'});
        set('\r', {'\\', 'r'});
        set('\t', {'\\', 't'});
    }
    constexpr void set(unsigned c, std::initializer_list<char> text) {
        std::uint64_t packed = 0;
        unsigned shift = 0;
        for (const char t : text) {
            packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(t)) << shift;
            shift += 8;
        }
        bytes[c] = packed;
        length[c] = static_cast<std::uint8_t>(text.size());
    }
};
constexpr EscapeTable kEscapes;

inline char* write_escape(char* out, unsigned char c) {
    std::memcpy(out, &kEscapes.bytes[c], 8);  // the caller leaves room for eight
    return out + kEscapes.length[c];
}

// Writes the escaped text at `out` (room for 6 bytes per input byte, plus a block) and
// answers the end. A block is copied at a time and the output advanced only past its clean
// bytes, so each special byte costs one step whatever its neighbours are.
char* write_escaped(char* out, const char* text, std::size_t size) {
    std::size_t i = 0;
    while (i + kJsonBlock <= size) {
        std::memcpy(out, text + i, kJsonBlock);
        const std::size_t clean = first_json_special(text + i);
        out += clean;
        i += clean;
        if (clean == kJsonBlock) continue;
        out = write_escape(out, static_cast<unsigned char>(text[i]));
        ++i;
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_json_special(c)) {
            out = write_escape(out, c);
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    // Room for the worst case (6 bytes per input byte) is asked for a slice at a time, so a
    // long text never asks for much more than it will use.
    constexpr std::size_t kSlice = 1024;
    static_assert(6 * kSlice + kJsonBlock <= kJsonStringHeadroom);
    out += '"';
    while (!text.empty()) {
        const std::string_view slice = text.substr(0, kSlice);
        text.remove_prefix(slice.size());
        const std::size_t start = out.size();
        out.resize_and_overwrite(
            start + 6 * slice.size() + kJsonBlock, [&](char* buffer, std::size_t) {
                return static_cast<std::size_t>(
                    write_escaped(buffer + start, slice.data(), slice.size()) - buffer);
            });
    }
    out += '"';
}

void append_json_string_or_null(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_json_string(out, *text);
    } else {
        out += "null";
    }
}

void append_json_int(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_json_int_or_null(std::string& out, const std::optional<std::int64_t>& value) {
    if (value) {
        append_json_int(out, *value);
    } else {
        out += "null";
    }
}

void append_json_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

}  // namespace nimbrel
