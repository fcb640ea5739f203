#include "common/json_write.h"

#include <algorithm>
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

// Writes the next special byte of a chunk, and the clean run before it, where there is one;
// with none left, writes past `out` without moving it. Free of branches on which case it is,
// which no predictor could guess.
inline char* escape_next(char* out, const char* chunk, std::size_t length, std::uint64_t& specials,
                         std::size_t& done) {
    const auto at =
        static_cast<std::size_t>(__builtin_ctzll(specials | std::uint64_t{1} << length));
    std::memcpy(out, chunk + done, kJsonChunk);
    out += at - done;
    const auto c = static_cast<unsigned char>(chunk[at]);
    std::memcpy(out, &kEscapes.bytes[c], 8);
    const std::size_t found = at < length;
    out += kEscapes.length[c] & -found;
    done = at + found;
    specials &= specials - 1;
    return out;
}

// Writes the escaped form of one chunk of `length` bytes whose special bytes are `specials`;
// reads up to a chunk beyond `length` and writes up to a chunk beyond what it answers. Most
// chunks of text have two special bytes at most: those are written in straight-line code.
inline char* write_escaped_chunk(char* out, const char* chunk, std::size_t length,
                                 std::uint64_t specials) {
    std::size_t done = 0;
    out = escape_next(out, chunk, length, specials, done);
    out = escape_next(out, chunk, length, specials, done);
    while (specials != 0)
        out = escape_next(out, chunk, length, specials, done);
    std::memcpy(out, chunk + done, kJsonChunk);
    return out + (length - done);
}

// Writes the escaped text at `out` (room for 6 bytes per input byte, plus a chunk) and
// answers the end.
char* write_escaped(char* out, const char* text, std::size_t size) {
    std::size_t i = 0;
    for (; i + 2 * kJsonChunk <= size; i += kJsonChunk)
        out = write_escaped_chunk(out, text + i, kJsonChunk, json_special_mask(text + i));
    // The last chunks go through a copy, so that nothing is read past the end of the text.
    char tail[3 * kJsonChunk] = {};
    while (i < size) {
        const std::size_t length = std::min(kJsonChunk, size - i);
        std::memcpy(tail, text + i, length);
        out = write_escaped_chunk(out, tail, length,
                                  json_special_mask(tail) & ((std::uint64_t{1} << length) - 1));
        i += length;
    }
    return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    // Room for the worst case (6 bytes per input byte) is asked for a slice at a time, so a
    // long text never asks for much more than it will use.
    constexpr std::size_t kSlice = 1024;
    static_assert(6 * kSlice + kJsonChunk <= kJsonStringHeadroom);
    out += '"';
    while (!text.empty()) {
        const std::string_view slice = text.substr(0, kSlice);
        text.remove_prefix(slice.size());
        const std::size_t start = out.size();
        out.resize_and_overwrite(
            start + 6 * slice.size() + kJsonChunk, [&](char* buffer, std::size_t) {
                return static_cast<std::size_t>(
                    write_escaped(buffer + start, slice.data(), slice.size()) - buffer);
            });
    }
    out += '"';
}

void append_json_string_or_null(std::string& out, std::optional<std::string_view> text) {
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
