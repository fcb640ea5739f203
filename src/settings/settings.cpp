#include "settings/settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "common/file_io.h"
#include "common/input_limits.h"
#include "common/json_write.h"
#include "common/unicode.h"
#include "platform/file_replace.h"
#include "platform/private_files.h"

namespace nimbrel {
namespace {

using Json = nlohmann::json;

enum Field : std::size_t {
    kShortcutModifiers,
    kShortcutKey,
    kPinModifiers,
    kPinKey,
    kUpdateUrl,
    kLanguage,
    kPinnedId,
    kColorScheme,
    kHighContrast,
    kZoom,
    kFieldCount,
};

// In file order.
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "shortcutModifiers", "shortcutKey", "pinModifiers", "pinKey",       "updateUrl",
    "language",          "pinnedId",    "colorScheme",  "highContrast", "zoom"};

std::optional<Field> field_named(std::string_view name) {
    for (std::size_t index = 0; index < kFieldCount; ++index) {
        if (kFieldNames[index] == name) return static_cast<Field>(index);
    }
    return std::nullopt;
}

// The UTF-8 encoding of U+FEFF. The JSON reader would skip it silently, but a settings file
// starting with one is not JSON text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void append_key(std::string& out, Field field) {
    if (field != kShortcutModifiers) out += ',';
    append_json_string(out, kFieldNames[field]);
    out += ':';
}

void append_string_list(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index != 0) out += ',';
        append_json_string(out, list[index]);
    }
    out += ']';
}

bool read_string(const Json& value, std::string& out) {
    const auto* text = value.get_ptr<const Json::string_t*>();
    if (text == nullptr) return false;
    out = *text;
    return true;
}

bool read_string_list(const Json& value, std::vector<std::string>& out) {
    const auto* array = value.get_ptr<const Json::array_t*>();
    if (array == nullptr) return false;
    std::vector<std::string> list;
    list.reserve(array->size());
    for (const Json& element : *array) {
        const auto* text = element.get_ptr<const Json::string_t*>();
        if (text == nullptr) return false;
        list.push_back(*text);
    }
    out = std::move(list);
    return true;
}

// The value as a signed 64-bit integer. The reader keeps non-negative integers unsigned and
// anything with a fraction or exponent as a float: those, and integers beyond 64 signed bits,
// are not one.
std::optional<std::int64_t> int64_of(const Json& value) {
    // Asked first: an unsigned value also answers as a signed one, its bits reinterpreted.
    if (const auto* unsigned_value = value.get_ptr<const Json::number_unsigned_t*>()) {
        if (*unsigned_value >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(*unsigned_value);
    }
    if (const auto* signed_value = value.get_ptr<const Json::number_integer_t*>()) {
        return *signed_value;
    }
    return std::nullopt;
}

// Only null and integers that fit a signed 64-bit id are ids.
bool read_optional_id(const Json& value, std::optional<std::int64_t>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    const std::optional<std::int64_t> id = int64_of(value);
    if (!id) return false;
    out = *id;
    return true;
}

bool read_boolean(const Json& value, bool& out) {
    const auto* flag = value.get_ptr<const Json::boolean_t*>();
    if (flag == nullptr) return false;
    out = *flag;
    return true;
}

bool read_color_scheme(const Json& value, std::string& out) {
    std::string scheme;
    if (!read_string(value, scheme)) return false;
    if (is_color_scheme(scheme)) out = scheme;
    return true;
}

bool read_zoom(const Json& value, std::int64_t& out) {
    if (!value.is_number_integer()) return false;
    // An integer too large for 64 bits is still a size, only far out of range.
    out = std::clamp(int64_of(value).value_or(kLargestZoom), kSmallestZoom, kLargestZoom);
    return true;
}

bool read_field(Field field, const Json& value, Settings& settings) {
    switch (field) {
        case kShortcutModifiers:
            return read_string_list(value, settings.shortcut_modifiers);
        case kShortcutKey:
            return read_string(value, settings.shortcut_key);
        case kPinModifiers:
            return read_string_list(value, settings.pin_modifiers);
        case kPinKey:
            return read_string(value, settings.pin_key);
        case kUpdateUrl:
            return read_string(value, settings.update_url);
        case kLanguage:
            return read_string(value, settings.language);
        case kPinnedId:
            return read_optional_id(value, settings.pinned_id);
        case kColorScheme:
            return read_color_scheme(value, settings.color_scheme);
        case kHighContrast:
            return read_boolean(value, settings.high_contrast);
        case kZoom:
            return read_zoom(value, settings.zoom_percent);
        case kFieldCount:
            break;
    }
    return false;
}

}  // namespace

bool is_color_scheme(std::string_view name) {
    return std::ranges::find(kColorSchemes, name) != std::end(kColorSchemes);
}

std::string default_update_url() {
    std::string url = "https://";
    url += build::kUpdateHost;
    url += "/update.json";
    return url;
}

Settings default_settings() {
    return Settings{
        .shortcut_modifiers = {"alt"},
        .shortcut_key = "v",
        .pin_modifiers = {"alt"},
        .pin_key = "1",
        .update_url = default_update_url(),
        .language = "en",
        .pinned_id = std::nullopt,
        .color_scheme = "system",
        .high_contrast = false,
        .zoom_percent = 100,
    };
}

std::string serialise_settings(const Settings& settings) {
    std::string out;
    out.reserve(256 + settings.update_url.size());
    out += '{';
    append_key(out, kShortcutModifiers);
    append_string_list(out, settings.shortcut_modifiers);
    append_key(out, kShortcutKey);
    append_json_string(out, settings.shortcut_key);
    append_key(out, kPinModifiers);
    append_string_list(out, settings.pin_modifiers);
    append_key(out, kPinKey);
    append_json_string(out, settings.pin_key);
    append_key(out, kUpdateUrl);
    append_json_string(out, settings.update_url);
    append_key(out, kLanguage);
    append_json_string(out, settings.language);
    append_key(out, kPinnedId);
    append_json_int_or_null(out, settings.pinned_id);
    append_key(out, kColorScheme);
    append_json_string(out, settings.color_scheme);
    append_key(out, kHighContrast);
    out += settings.high_contrast ? "true" : "false";
    append_key(out, kZoom);
    out += std::to_string(settings.zoom_percent);
    out += '}';
    return out;
}

std::optional<Settings> parse_settings(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) return std::nullopt;

    // The reader keeps the last of repeated keys; a record key given twice is ambiguous, so it
    // is watched for while reading. Repeats among keys the record does not know do no harm.
    std::array<bool, kFieldCount> seen{};
    bool repeated = false;
    const Json::parser_callback_t watch_keys = [&](int depth, Json::parse_event_t event,
                                                   Json& parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) {
            const auto* name = parsed.get_ptr<const Json::string_t*>();
            if (name != nullptr) {
                if (const std::optional<Field> field = field_named(*name)) {
                    repeated = repeated || seen[*field];
                    seen[*field] = true;
                }
            }
        }
        return true;
    };
    const Json document = Json::parse(text.begin(), text.end(), watch_keys,
                                      /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (repeated || !document.is_object()) return std::nullopt;

    Settings settings = default_settings();
    for (const auto& [name, value] : document.items()) {
        const std::optional<Field> field = field_named(name);
        if (field && !read_field(*field, value, settings)) return std::nullopt;
    }
    return settings;
}

void migrate_update_url(Settings& settings) {
    // An empty retired host would match every address; it means there is nothing to retire.
    const bool names_retired_host =
        !build::kRetiredUpdateHost.empty() &&
        settings.update_url.find(build::kRetiredUpdateHost) != std::string::npos;
    if (settings.update_url.empty() || names_retired_host) {
        settings.update_url = default_update_url();
    }
}

SettingsHolder::SettingsHolder(Settings initial, std::filesystem::path path, bool unreadable_file)
    : current_(std::move(initial)),
      path_(std::move(path)),
      temporary_path_(std::filesystem::path(path_).replace_extension("json.tmp")),
      started_from_damaged_file_(unreadable_file),
      unreadable_file_pending_(unreadable_file) {}

Settings SettingsHolder::snapshot() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

std::expected<void, std::string> SettingsHolder::update(
    const std::function<void(Settings&)>& change) {
    Settings now;
    std::expected<void, std::string> saved;
    {
        // Held across the write: a second change waits until the first file is in place.
        const std::lock_guard lock(mutex_);
        change(current_);
        now = current_;
        saved = save_locked();
    }
    // The change is in force whether or not it reached the disk.
    if (listener_) listener_(now);
    return saved;
}

std::expected<void, std::string> SettingsHolder::save_locked() {
    if (unreadable_file_pending_) {
        if (auto kept = keep_unreadable_file(path_); !kept) return kept;
        unreadable_file_pending_ = false;
    }
    return replace_file_atomically(path_, temporary_path_, serialise_settings(current_));
}

void SettingsHolder::on_change(std::function<void(const Settings&)> listener) {
    listener_ = std::move(listener);
}

namespace {

// The record a file's bytes hold; nothing for damaged bytes, an oversized file or no record.
std::optional<Settings> settings_in_file(const std::string& text) {
    if (text.size() > kMaxSettingsFileBytes || !is_valid_utf8(text)) return std::nullopt;
    return parse_settings(text);
}

}  // namespace

std::optional<std::string> chosen_language(const std::filesystem::path& data_dir) {
    const auto text = read_whole_file(data_dir / kSettingsFileName, kMaxSettingsFileBytes);
    const auto settings = text ? settings_in_file(*text) : std::nullopt;
    if (!settings) return std::nullopt;
    return settings->language;
}

std::string stored_language(const std::filesystem::path& data_dir) {
    return chosen_language(data_dir).value_or(default_settings().language);
}

std::expected<std::unique_ptr<SettingsHolder>, std::string> load_settings(
    const std::filesystem::path& data_dir) {
    if (auto made = create_private_directory(data_dir); !made) return std::unexpected(made.error());

    std::filesystem::path path = data_dir / kSettingsFileName;
    keep_private(path);
    std::error_code error;
    Settings settings = default_settings();
    bool unreadable = false;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status)) {
        std::expected<std::string, std::string> text = read_whole_file(path, kMaxSettingsFileBytes);
        if (!text) return std::unexpected(std::move(text.error()));
        // A file that does not hold a settings record (damaged bytes, an oversized file, no
        // record) starts the defaults; it stays on disk until the first change, which keeps it
        // aside rather than overwriting it.
        std::optional<Settings> parsed = settings_in_file(*text);
        if (parsed) {
            settings = std::move(*parsed);
        } else {
            unreadable = true;
        }
    }
    migrate_update_url(settings);
    return std::make_unique<SettingsHolder>(std::move(settings), std::move(path), unreadable);
}

}  // namespace nimbrel
