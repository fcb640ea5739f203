#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// The user's choices. The member order is the key order of the settings file and of the record
// the page receives.
inline constexpr std::string_view kSettingsFileName = "settings.json";

struct Settings {
    std::vector<std::string> shortcut_modifiers;  // "shortcutModifiers"
    std::string shortcut_key;                     // "shortcutKey"
    std::vector<std::string> pin_modifiers;       // "pinModifiers"
    std::string pin_key;                          // "pinKey"
    std::string update_url;                       // "updateUrl"
    std::string language;                         // "language"
    std::optional<std::int64_t> pinned_id;        // "pinnedId"; nothing pinned when empty
    std::string color_scheme;                     // "colorScheme": "system", "light" or "dark"
    bool high_contrast = false;                   // "highContrast"
    std::int64_t zoom_percent = 100;              // "zoom": the page's size, in percent

    bool operator==(const Settings&) const = default;
};

// Where the update manifest lives unless the user's file says otherwise.
std::string default_update_url();

// The colour schemes the page offers; "system" follows the desktop.
inline constexpr std::string_view kColorSchemes[] = {"system", "light", "dark"};
bool is_color_scheme(std::string_view name);

// The page's sizes, in percent; a stored size outside them is brought inside.
inline constexpr std::int64_t kSmallestZoom = 50;
inline constexpr std::int64_t kLargestZoom = 300;

// Alt+V shows the window, Alt+1 pastes the pinned entry, English, nothing pinned, the desktop's
// colours at normal size.
Settings default_settings();

// The settings file's bytes: one compact JSON object with the ten keys in member order.
std::string serialise_settings(const Settings& settings);

// Reads a settings file's text. Absent keys keep their defaults and unknown keys are ignored;
// answers nothing for anything that is not exactly one JSON object with well-typed values
// (a byte-order mark, a repeated key of the record, a non-string list element, a "pinnedId" that
// is neither null nor a 64-bit signed integer, text after the object). A colour scheme this
// version does not know keeps the default, and a size out of range is brought inside it, so that
// a later version's file still opens with every other choice.
std::optional<Settings> parse_settings(std::string_view text);

// An empty manifest address, or one still naming the retired update host, moves to the
// current default.
void migrate_update_url(Settings& settings);

// The settings in force, shared by every thread. One lock guards the record and covers a whole
// change including its write to the disk, so two changes never interleave their files and a
// snapshot never sees a record that is still being saved.
class SettingsHolder {
  public:
    // `unreadable_file`: the file on disk did not hold a settings record; it is moved aside
    // (kept, never overwritten) before the first save.
    SettingsHolder(Settings initial, std::filesystem::path path, bool unreadable_file = false);
    SettingsHolder(const SettingsHolder&) = delete;
    SettingsHolder& operator=(const SettingsHolder&) = delete;

    // A copy of the current record.
    Settings snapshot() const;

    // Applies `change` and saves the result, replacing the file atomically. When saving fails
    // the change stays in force in memory and the system's error text is returned.
    std::expected<void, std::string> update(const std::function<void(Settings&)>& change);

    // Called after every change with the record then in force, on the thread that made the
    // change and outside the lock. Set once at start-up, before anything changes.
    void on_change(std::function<void(const Settings&)> listener);

    // The settings file; fixed for the holder's lifetime.
    const std::filesystem::path& path() const { return path_; }
    // Whether the file could not be read at start, so that the defaults are in force.
    bool started_from_damaged_file() const { return started_from_damaged_file_; }

  private:
    std::expected<void, std::string> save_locked();

    std::function<void(const Settings&)> listener_;
    mutable std::mutex mutex_;
    Settings current_;
    const std::filesystem::path path_;
    const std::filesystem::path temporary_path_;
    const bool started_from_damaged_file_;
    bool unreadable_file_pending_;  // guarded by mutex_
};

// The interface language the settings file in `data_dir` names, read without changing
// anything; nothing where there is no readable file.
std::optional<std::string> chosen_language(const std::filesystem::path& data_dir);

// The same, with the default language where there is no readable file.
std::string stored_language(const std::filesystem::path& data_dir);

// Reads "settings.json" from the data directory, creating the directory when it is missing.
// A missing or unparsable file gives the defaults (an unparsable one is kept aside at the first
// change); an existing file that cannot be read, or a directory that cannot be created, is an
// error. The file is not rewritten here.
std::expected<std::unique_ptr<SettingsHolder>, std::string> load_settings(
    const std::filesystem::path& data_dir);

}  // namespace nimbrel
