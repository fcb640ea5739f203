#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/png_codec.h"
#include "store/item_record.h"
#include "store/item_view.h"
#include "store/kinds.h"

namespace nimbrel {

// Milliseconds since the Unix epoch; the store asks its clock for every timestamp it sets.
using Clock = std::function<std::int64_t()>;
std::int64_t system_now_ms();

inline constexpr std::size_t kHistoryLimit = 1000;  // non-favourite entries kept
inline constexpr std::string_view kStoreFileName = "clipboard.json";
inline constexpr std::string_view kImagesDirName = "images";
// Beside the store file: the first id the history may give (see item_ids.h).
inline constexpr std::string_view kIdsFileName = "clipboard.ids";

// The ordered clipboard history, mirrored in "clipboard.json" after every change.
// One mutex guards the list; file work happens after it is released, except deleting the
// pictures of entries the size limit drops.
class HistoryStore {
  public:
    HistoryStore(std::filesystem::path store_file, std::filesystem::path images_dir,
                 std::vector<ItemRecord> items, Clock clock);

    const std::filesystem::path& images_dir() const { return images_dir_; }
    const std::filesystem::path& store_file() const { return store_file_; }

    // What the user must hear of the file. Whether it could not be read at opening, so that
    // the history started empty (the file is kept aside at the first save):
    bool started_from_damaged_file() const { return started_from_damaged_file_; }
    // The error of the last save while saves fail (a full disk, a read-only folder): the
    // changes since the last good save live only in memory. Nothing once a save works.
    std::optional<std::string> unsaved_reason() const;
    // Told, on the saving thread and outside the list's lock, each time saving starts to fail
    // (with the error) and works again (with nothing); it must be quick. Set once, before any
    // thread saves.
    using SaveStateListener = std::function<void(const std::optional<std::string>& error)>;
    void on_save_state(SaveStateListener listener) { save_state_listener_ = std::move(listener); }

    // A copy of the whole list, in list order.
    std::vector<ItemRecord> records();

    // Writes the current list to the store file, then deletes the pictures of the entries
    // that left the list before it. In this order a crash between the two leaves pictures that
    // no entry names (tidied when the history is next opened), never an entry whose picture is
    // gone; after a failed save the pictures wait for the next one.
    std::expected<void, std::string> save();

    // Ingestion of captured content. add_text answers the kind the entry got. With
    // Saving::later the entry is listed at once and reaches the file with the next save():
    // captures that come faster than a save takes share one.
    enum class Saving { now, later };
    std::expected<std::string, std::string> add_text(std::string_view text,
                                                     std::optional<std::string_view> html,
                                                     Saving saving = Saving::now);
    std::expected<void, std::string> add_file_list(std::span<const std::string> paths,
                                                   Saving saving = Saving::now);
    std::expected<void, std::string> add_image(std::uint64_t width, std::uint64_t height,
                                               std::span<const std::uint8_t> pixels,
                                               Saving saving = Saving::now);

    // Queries and mutations.
    // The entries listed under `filter` whose search text holds `query`, favourites first,
    // then the most recently used, at most `limit`, as the page's JSON array; their texts
    // whole, or as much as a card shows.
    std::string query_json(std::string_view filter, std::string_view query, std::int64_t limit,
                           TextLength length = TextLength::whole);
    CategoryCounts count_categories();
    std::expected<ItemView, std::string> find_view(std::int64_t id);
    bool has_entry(std::int64_t id);
    std::expected<void, std::string> mark_used(std::int64_t id);
    std::expected<bool, std::string> flip_favorite(std::int64_t id);
    std::expected<void, std::string> remove_item(std::int64_t id);
    std::expected<std::uint64_t, std::string> clear_category(
        std::optional<std::string_view> filter);

  private:
    // The entries query_json answers, in its order; the caller holds mutex_, for as long as
    // it reads them.
    std::vector<const ItemRecord*> select_locked(std::string_view filter, std::string_view query,
                                                 std::int64_t limit) const;

    friend std::expected<std::unique_ptr<HistoryStore>, std::string> open_store(
        const std::filesystem::path&, Clock);

    // save() now, or nothing when the caller leaves it to a later one.
    std::expected<void, std::string> save_as_asked(Saving saving);
    // Applies the size limit; the pictures of the entries it drops wait for the next save.
    // The caller holds mutex_.
    void trim_history();
    // Notes the picture files of an entry leaving the list, for the next save to delete; the
    // caller holds mutex_.
    void drop_pictures_locked(const ItemRecord& item);
    // The entry with that id, or nullptr; the caller holds mutex_.
    ItemRecord* find_locked(std::int64_t id);
    // The id for a new entry, never given before; the caller holds mutex_.
    std::int64_t take_id_locked();
    // Keeps the outcome of a save for unsaved_reason() and tells the listener of a change;
    // the caller holds save_mutex_.
    void note_save_result(const std::expected<void, std::string>& written);
    // Makes the ids file reach past `first_unused` before a store file that names ids up to
    // it is written; the caller holds save_mutex_.
    std::expected<void, std::string> reserve_ids(std::int64_t first_unused);

    const std::filesystem::path store_file_;
    const std::filesystem::path images_dir_;
    const Clock clock_;

    std::mutex mutex_;  // guards items_, unsaved_drops_ and first_unused_id_
    std::vector<ItemRecord> items_;
    // The first id never given: entries deleted, cleared or dropped keep theirs for good, so
    // a pin or a script's id can never come to name another entry.
    std::int64_t first_unused_id_ = 1;
    // Picture files of entries no longer listed, deleted once a save no longer names them.
    std::vector<std::string> unsaved_drops_;

    // Serialises whole saves so that overlapping saves reach the disk in the order their
    // snapshots were taken; also guards the fields below.
    std::mutex save_mutex_;
    std::string save_buffer_;  // reused: the file is rewritten after every change
    bool unreadable_file_pending_ = false;
    std::int64_t saved_id_mark_ = 0;  // what the ids file holds

    bool started_from_damaged_file_ = false;
    mutable std::mutex unsaved_mutex_;  // guards unsaved_reason_ alone: never held for I/O
    std::optional<std::string> unsaved_reason_;
    SaveStateListener save_state_listener_;

    std::mutex image_mutex_;  // guards image_scratch_
    PngScratch image_scratch_;
};

// Opens (creating the directories) and repairs the history in `data_dir`.
std::expected<std::unique_ptr<HistoryStore>, std::string> open_store(
    const std::filesystem::path& data_dir, Clock clock = system_now_ms);

}  // namespace nimbrel
