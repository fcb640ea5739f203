/*
 * Converts the history entries to one JSON array and back. Reading is a single recursive-descent
 * pass that moves one cursor over the caller's text: each key selects the record member to fill, a
 * bit mask notes which members have come, and a value that does not fit ends the whole parse, so
 * nothing has to rewind. Writing appends the members in a fixed order to a buffer reserved
 * beforehand. Both directions depend on the same key names, so a renamed or added member has to
 * change in the enum, the name table, the field switch and the writer together.
 */
#include "store/store_file.h"

#include <cstdint>
#include <cstring>

#include "common/json_bytes.h"
#include "common/json_write.h"

namespace nimbrel {
namespace {

// The order must match kFieldNames, which is indexed by these values; they are also the bit
// positions in read_record's mask. kUnknown equals kFieldCount, one past the last name, so it has
// neither a name nor a bit.
enum Field : unsigned {
    kId,
    kKind,
    kFileKind,
    kTextContent,
    kHtmlContent,
    kImageFile,
    kThumbFile,
    kImgWidth,
    kImgHeight,
    kSearchText,
    kContentHash,
    kIsFavorite,
    kCopyCount,
    kCreatedAt,
    kUpdatedAt,
    kLastUsedAt,
    kFieldCount,
    kUnknown = kFieldCount,
};

constexpr std::string_view kFieldNames[kFieldCount] = {
    "id",         "kind",       "file_kind",  "text_content", "html_content", "image_file",
    "thumb_file", "img_width",  "img_height", "search_text",  "content_hash", "is_favorite",
    "copy_count", "created_at", "updated_at", "last_used_at"};

constexpr std::uint32_t bit(Field field) {
    return 1u << field;
}
// Bits 0, 1 and 9 to 15, which is 0xFE03. The other seven members are optionals: a missing key
// leaves them absent, just as null does.
constexpr std::uint32_t kRequired = bit(kId) | bit(kKind) | bit(kSearchText) | bit(kContentHash) |
                                    bit(kIsFavorite) | bit(kCopyCount) | bit(kCreatedAt) |
                                    bit(kUpdatedAt) | bit(kLastUsedAt);

// Exact, case-sensitive match. A key that is not in the table is no error here; its value is
// checked and skipped by read_field.
Field field_of(std::string_view key) {
    for (unsigned i = 0; i < kFieldCount; ++i) {
        if (kFieldNames[i] == key) return static_cast<Field>(i);
    }
    return kUnknown;
}

// A strict reader for the store file. It accepts exactly JSON (RFC 8259) and builds the
// records in the same pass, copying each string once, straight into its record. The text has
// already been checked to be UTF-8, so bytes >= 0x80 need no look here.
class StoreReader {
  public:
    // Keeps pointers into `text`, which must outlive the reader.
    explicit StoreReader(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()) {}

    bool read_document(std::vector<ItemRecord>& items) {
        skip_space();
        // Each record is appended first and then filled in place. After a failure `items` may
        // therefore end in a half-read record, and the caller must discard it all.
        if (!read_sequence('[', ']', [&] { return read_record(items.emplace_back()); })) {
            return false;
        }
        skip_space();
        // Anything but white space after the closing bracket fails, as in "[] x".
        return p_ == end_;
    }

  private:
    // Limits the recursion of skip_value, so that deeply nested input cannot exhaust the stack.
    static constexpr int kMaxDepth = 128;

    // On a mismatch the cursor stays where it was, so callers can use this to try one alternative
    // after another.
    bool consume(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    bool consume_word(std::string_view word) {
        // The length is compared first, so the view never reaches past end_. What follows the word
        // is not looked at: "nullx" passes here and fails at the comma or bracket expected next.
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    // An array or object body: elements separated by commas between `open` and `close`.
    template <typename Element>
    bool read_sequence(char open, char close, Element&& element) {
        if (!consume(open)) return false;
        skip_space();
        // An immediate close is accepted only before the first element. In "[1,]" the comma leads
        // back to element(), which meets ']' and fails.
        if (consume(close)) return true;
        do {
            skip_space();
            if (!element()) return false;
            skip_space();
        } while (consume(','));
        return consume(close);
    }

    // The key of an object member and its colon; the key lands in key_.
    bool read_key() {
        if (!read_string(key_)) return false;
        skip_space();
        if (!consume(':')) return false;
        skip_space();
        return true;
    }

    // Advances to the next '"', '\\' or control character of a string body, a block at a
    // time; false at the end of the text.
    bool seek_special() {
        // first_json_special is given whole blocks only, so the last few bytes are looked at one
        // by one below. A result of kJsonBlock means that the block holds no special byte and the
        // scan goes on.
        while (static_cast<std::size_t>(end_ - p_) >= kJsonBlock) {
            const std::size_t clean = first_json_special(p_);
            p_ += clean;
            if (clean != kJsonBlock) return true;
        }
        while (p_ < end_) {
            if (is_json_special(static_cast<unsigned char>(*p_))) return true;
            ++p_;
        }
        return false;
    }

    // Takes four hex digits of either case, most significant first: "00e9" builds 0, 0, 0xE, 0xE9.
    // The cursor moves only once all four are good.
    bool read_hex4(std::uint32_t& value) {
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = p_[i];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            value = (value << 4) | digit;
        }
        p_ += 4;
        return true;
    }

    // One escape sequence after its backslash, appended to `out` as UTF-8.
    bool read_escape(std::string& out) {
        if (p_ == end_) return false;
        switch (*p_++) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!consume_word("\\u") || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        char bytes[4];
        std::size_t length;
        // UTF-8 needs one to four bytes depending on the size of the code point: U+00E9 becomes C3
        // A9, and U+1F600 becomes F0 9F 98 80. Surrogates were rejected or combined above, so the
        // three-byte branch never encodes one.
        if (cp < 0x80) {
            bytes[0] = static_cast<char>(cp);
            length = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
            length = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
            length = 3;
        } else {
            bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
            length = 4;
        }
        out.append(bytes, length);
        return true;
    }

    // A string value into `out`, whose allocation ends up exactly the string's size: a string
    // without escapes, the usual case, is copied in one piece; one with escapes is decoded in
    // a reused buffer first.
    bool read_string(std::string& out) {
        if (!consume('"')) return false;
        const char* start = p_;
        // Reaching the end of the text here means that the closing quote is missing.
        if (!seek_special()) return false;
        if (*p_ == '"') {
            out.assign(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            return true;
        }
        decoded_.assign(start, static_cast<std::size_t>(p_ - start));
        // Each round starts with the cursor on a special byte, which is why *p_ can be read
        // without a bounds check. For a\nb the buffer gets "a" before the loop, then the newline
        // from the escape, then "b", and the next round finds the quote.
        for (;;) {
            if (*p_ == '"') {
                ++p_;
                // Copied, not moved, so that decoded_ keeps its allocation for the next string.
                out.assign(decoded_);
                return true;
            }
            if (*p_ != '\\') return false;  // a raw control character
            ++p_;
            if (!read_escape(decoded_)) return false;
            start = p_;
            if (!seek_special()) return false;
            decoded_.append(start, static_cast<std::size_t>(p_ - start));
        }
    }

    bool read_optional_string(std::optional<std::string>& out) {
        // If the word is not null the cursor has not moved, and the string is read from the same
        // place.
        if (consume_word("null")) {
            out.reset();
            return true;
        }
        return read_string(out.emplace());
    }

    // Only integers in the signed 64-bit range: a fraction or an exponent makes the number
    // a floating-point value, which is the wrong type here.
    bool read_int(std::int64_t& out) {
        const bool negative = consume('-');
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        std::uint64_t magnitude = 0;
        // A leading zero stands alone. For "007" this reads 0 and leaves "07", which then fails
        // where a comma or closing brace is due.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                // Tests for overflow before multiplying. At 1844674407370955161 a further digit 5
                // still fits, giving exactly UINT64_MAX, while a 6 lowers the bound to
                // 1844674407370955160 and is refused.
                if (magnitude > (UINT64_MAX - digit) / 10) return false;
                magnitude = magnitude * 10 + digit;
                ++p_;
            }
        }
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
        constexpr auto kLargest = static_cast<std::uint64_t>(INT64_MAX);
        if (negative) {
            // The negative range reaches one further than the positive. Its lowest value has the
            // magnitude 2^63, which does not fit in int64_t, so it is set directly instead of
            // being cast and negated.
            if (magnitude > kLargest + 1) return false;
            out = magnitude == kLargest + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
        } else {
            if (magnitude > kLargest) return false;
            out = static_cast<std::int64_t>(magnitude);
        }
        return true;
    }

    bool read_optional_int(std::optional<std::int64_t>& out) {
        if (consume_word("null")) {
            out.reset();
            return true;
        }
        return read_int(out.emplace());
    }

    bool read_bool(bool& out) {
        if (consume_word("true")) {
            out = true;
            return true;
        }
        if (consume_word("false")) {
            out = false;
            return true;
        }
        return false;
    }

    bool skip_digits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        return p_ != start;
    }

    // Checks the form of a number without computing it, so size does not matter here: "2e+5"
    // passes, while "-", "1." and "3e" fail for lack of digits.
    bool skip_number() {
        consume('-');
        if (consume('0')) {
            // no further integer digits after a leading zero
        } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
            skip_digits();
        } else {
            return false;
        }
        if (consume('.') && !skip_digits()) return false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (!consume('+')) consume('-');
            if (!skip_digits()) return false;
        }
        return true;
    }

    // A value the record does not use: checked as strictly as the rest, then dropped.
    bool skip_value(int depth) {
        // read_field starts at depth 1 and each array or object adds one, so a value at depth 128
        // is still read and one at 129 fails the parse.
        if (depth > kMaxDepth || p_ == end_) return false;
        switch (*p_) {
            case '"':
                // key_ serves as scratch space here and for nested keys. This is possible because
                // read_record has already turned the member's key into a Field before its value is
                // read.
                return read_string(key_);
            case 't':
                return consume_word("true");
            case 'f':
                return consume_word("false");
            case 'n':
                return consume_word("null");
            case '[':
                return read_sequence('[', ']', [&] { return skip_value(depth + 1); });
            case '{':
                return read_sequence('{', '}', [&] { return read_key() && skip_value(depth + 1); });
            default:
                return skip_number();
        }
    }

    bool read_field(Field field, ItemRecord& record) {
        switch (field) {
            case kId:
                return read_int(record.id);
            case kKind:
                return read_string(record.kind);
            case kFileKind:
                return read_optional_string(record.file_kind);
            case kTextContent:
                return read_optional_string(record.text_content);
            case kHtmlContent:
                return read_optional_string(record.html_content);
            case kImageFile:
                return read_optional_string(record.image_file);
            case kThumbFile:
                return read_optional_string(record.thumb_file);
            case kImgWidth:
                return read_optional_int(record.img_width);
            case kImgHeight:
                return read_optional_int(record.img_height);
            case kSearchText:
                return read_string(record.search_text);
            case kContentHash:
                return read_string(record.content_hash);
            case kIsFavorite:
                return read_bool(record.is_favorite);
            case kCopyCount:
                return read_int(record.copy_count);
            case kCreatedAt:
                return read_int(record.created_at);
            case kUpdatedAt:
                return read_int(record.updated_at);
            case kLastUsedAt:
                return read_int(record.last_used_at);
            case kUnknown:
                // Still moves the cursor past the value, so the next member is found, and
                // malformed JSON fails even under a key that is not used.
                return skip_value(1);
        }
        return false;
    }

    bool read_record(ItemRecord& record) {
        std::uint32_t seen = 0;
        const bool read = read_sequence('{', '}', [&] {
            if (!read_key()) return false;
            const Field which = field_of(key_);
            if (which != kUnknown) {
                // A record such as {"id":1,"id":2} fails instead of letting the last value win.
                // Unknown keys have no bit and may repeat.
                if (seen & bit(which)) return false;  // a duplicated key
                seen |= bit(which);
            }
            return read_field(which, record);
        });
        // Without copy_count, for example, bit 12 is missing and the masked value is 0xEE03
        // instead of 0xFE03, so the record fails and the document with it.
        return read && (seen & kRequired) == kRequired;
    }

    // Never passes end_; apart from that bound the text needs no terminator.
    const char* p_;
    const char* const end_;
    std::string key_;      // reused for every key
    std::string decoded_;  // reused for every string with escapes
};

std::size_t estimated_size(std::span<const ItemRecord> items) {
    std::size_t size = 2 + kJsonStringHeadroom;
    for (const ItemRecord& item : items) {
        // The 400 bytes stand for the keys, numbers and short names of one entry. Longer texts get
        // an eighth extra for escapes, so 8000 bytes count as 9000. This only sizes the
        // reservation: if it is too low, the string grows while it is written.
        size += 400 + item.kind.size() + item.search_text.size() + item.content_hash.size();
        for (const std::optional<std::string>* text : {&item.text_content, &item.html_content}) {
            if (*text) size += (*text)->size() + (*text)->size() / 8;
        }
    }
    return size;
}

}  // namespace

// Replaces what `out` held. Absent optionals are written as null instead of being left out, so
// each entry carries all sixteen keys, and the required ones that read_record insists on are among
// them.
void serialise_items(std::span<const ItemRecord> items, std::string& out) {
    out.clear();
    out.reserve(estimated_size(items));
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ItemRecord& item = items[i];
        if (i > 0) out += ',';
        // The keys are spelled out here and must agree with kFieldNames; read_record would skip a
        // differing one as unknown.
        out += "{\"id\":";
        append_json_int(out, item.id);
        out += ",\"kind\":";
        append_json_string(out, item.kind);
        out += ",\"file_kind\":";
        append_json_string_or_null(out, item.file_kind);
        out += ",\"text_content\":";
        append_json_string_or_null(out, item.text_content);
        out += ",\"html_content\":";
        append_json_string_or_null(out, item.html_content);
        out += ",\"image_file\":";
        append_json_string_or_null(out, item.image_file);
        out += ",\"thumb_file\":";
        append_json_string_or_null(out, item.thumb_file);
        out += ",\"img_width\":";
        append_json_int_or_null(out, item.img_width);
        out += ",\"img_height\":";
        append_json_int_or_null(out, item.img_height);
        out += ",\"search_text\":";
        append_json_string(out, item.search_text);
        out += ",\"content_hash\":";
        append_json_string(out, item.content_hash);
        out += ",\"is_favorite\":";
        append_json_bool(out, item.is_favorite);
        out += ",\"copy_count\":";
        append_json_int(out, item.copy_count);
        out += ",\"created_at\":";
        append_json_int(out, item.created_at);
        out += ",\"updated_at\":";
        append_json_int(out, item.updated_at);
        out += ",\"last_used_at\":";
        append_json_int(out, item.last_used_at);
        out += '}';
    }
    out += ']';
}

// All or nothing: one bad record gives nullopt and drops those read before it. "[]" gives an empty
// vector, so an empty history can be told from an unreadable one.
std::optional<std::vector<ItemRecord>> parse_items(std::string_view text) {
    std::vector<ItemRecord> items;
    if (!StoreReader(text).read_document(items)) return std::nullopt;
    return items;
}

}  // namespace nimbrel
