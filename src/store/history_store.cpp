#include "store/history_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "common/file_io.h"
#include "common/unicode.h"
#include "platform/file_replace.h"
#include "platform/mapped_file.h"
#include "platform/private_files.h"
#include "store/classify.h"
#include "store/image_files.h"
#include "store/item_ids.h"
#include "store/store_file.h"

namespace nimbrel {
namespace {

// Brings records written by older versions up to date; answers whether anything changed.
bool repair_items(std::vector<ItemRecord>& items) {
    bool changed = renumber_unaddressable(items);
    for (ItemRecord& item : items) {
        if (item.kind == kinds::kLegacyCode) {
            item.kind = kinds::kText;
            changed = true;
        }
        if (item.kind == kinds::kFile && !item.file_kind) {
            const auto lines = non_blank_lines(text_or_empty(item.text_content));
            const bool all_images =
                !lines.empty() && std::ranges::all_of(lines, [](std::string_view line) {
                    return is_image_path(line);
                });
            if (all_images) {
                item.file_kind = std::string(kinds::kImage);
                changed = true;
            }
        }
    }
    return changed;
}

// Pictures written by older versions may be readable by everyone.
void keep_images_private(const std::filesystem::path& images_dir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(images_dir, error)) {
        keep_private(entry.path());
    }
}

// The pictures' folder is written, tidied and made private: where it is a link that leads out
// of the data folder, all of that would happen to a folder that may hold anybody's files.
std::expected<void, std::string> refuse_link_out_of(const std::filesystem::path& data_dir,
                                                    const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(folder, error))) return {};
    const std::filesystem::path inside = std::filesystem::weakly_canonical(data_dir, error);
    const std::filesystem::path target = std::filesystem::weakly_canonical(folder, error);
    const std::filesystem::path relative = target.lexically_relative(inside);
    if (!error && !relative.empty() && *relative.begin() != "..") return {};
    return std::unexpected(folder.string() + " is a link to " + target.string() +
                           ", outside the data folder: Nimbrel writes and deletes pictures " +
                           "there, so it does not follow the link. Replace it with a folder.");
}

}  // namespace

std::int64_t system_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

HistoryStore::HistoryStore(std::filesystem::path store_file, std::filesystem::path images_dir,
                           std::vector<ItemRecord> items, Clock clock)
    : store_file_(std::move(store_file)),
      images_dir_(std::move(images_dir)),
      clock_(std::move(clock)),
      items_(std::move(items)) {}

std::expected<std::unique_ptr<HistoryStore>, std::string> open_store(
    const std::filesystem::path& data_dir, Clock clock) {
    if (auto made = create_private_directory(data_dir); !made) return std::unexpected(made.error());
    const std::filesystem::path images_dir = data_dir / kImagesDirName;
    if (auto inside = refuse_link_out_of(data_dir, images_dir); !inside) {
        return std::unexpected(inside.error());
    }
    if (auto made = create_private_directory(images_dir); !made) {
        return std::unexpected(made.error());
    }
    keep_images_private(images_dir);

    const std::filesystem::path store_file = data_dir / kStoreFileName;
    keep_private(store_file);
    std::error_code error;
    std::vector<ItemRecord> items;
    bool unreadable = false;
    bool read = false;
    const auto status = std::filesystem::status(store_file, error);
    if (!error && status.type() != std::filesystem::file_type::not_found) {
        auto file = map_file(store_file);
        if (!file) return std::unexpected(file.error());
        const std::string_view text = file->bytes();
        // Damaged bytes are damage like any other: the history starts with what can be kept.
        if (auto parsed = is_valid_utf8(text) ? parse_items(text) : std::nullopt) {
            items = std::move(*parsed);
            read = true;
        } else {
            unreadable = true;
        }
    }

    // Without a readable ids file (an older version's history) the ids in the list are all
    // that is known of the ids given.
    const std::filesystem::path ids_file = data_dir / kIdsFileName;
    keep_private(ids_file);
    const auto ids_text = read_whole_file(ids_file, 32);
    const std::int64_t id_mark = ids_text ? parse_id_mark(*ids_text).value_or(0) : 0;

    const bool repaired = repair_items(items);
    // A capture cut short (the program killed, the power gone) can leave a picture without its
    // entry. Only when there was a history and it was read: otherwise the pictures may belong
    // to a file that is kept aside, or to one the user took away for a while.
    if (read) {
        std::vector<std::string> pictures;
        for (const ItemRecord& item : items) {
            for (const auto* name : {&item.image_file, &item.thumb_file}) {
                if (*name) pictures.push_back(**name);
            }
        }
        remove_leftover_image_files(images_dir, pictures);
    }
    auto store =
        std::make_unique<HistoryStore>(store_file, images_dir, std::move(items), std::move(clock));
    // An unreadable history starts empty, but the file may be all the user has of it: it is
    // moved aside, not overwritten, when the first save comes.
    store->unreadable_file_pending_ = unreadable;
    store->started_from_damaged_file_ = unreadable;
    store->saved_id_mark_ = id_mark;
    store->first_unused_id_ = next_id(store->items_, std::max<std::int64_t>(id_mark, 1));
    if (repaired) {
        if (auto saved = store->save(); !saved) return std::unexpected(saved.error());
    }
    return store;
}

std::vector<ItemRecord> HistoryStore::records() {
    const std::lock_guard lock(mutex_);
    return items_;
}

std::int64_t HistoryStore::take_id_locked() {
    const std::int64_t id = next_id(items_, first_unused_id_);
    first_unused_id_ = std::max(first_unused_id_, id + 1);
    return id;
}

std::expected<void, std::string> HistoryStore::reserve_ids(std::int64_t first_unused) {
    if (first_unused <= saved_id_mark_) return {};
    const std::int64_t mark = std::min(first_unused + kIdReservation, kLargestId + 1);
    const std::filesystem::path ids_file = store_file_.parent_path() / kIdsFileName;
    std::filesystem::path temporary = ids_file;
    temporary.replace_extension("ids.tmp");
    auto written = replace_file_atomically(ids_file, temporary, std::to_string(mark));
    if (written) saved_id_mark_ = mark;
    return written;
}

bool HistoryStore::has_entry(std::int64_t id) {
    const std::lock_guard lock(mutex_);
    return find_locked(id) != nullptr;
}

ItemRecord* HistoryStore::find_locked(std::int64_t id) {
    const auto found = std::ranges::find(items_, id, &ItemRecord::id);
    return found == items_.end() ? nullptr : &*found;
}

std::expected<void, std::string> HistoryStore::save() {
    // Held across the write so that two saves cannot interleave and the file always ends
    // with the snapshot taken last.
    const std::lock_guard save_lock(save_mutex_);
    std::vector<std::string> gone;
    std::int64_t first_unused_id = 0;
    {
        const std::lock_guard lock(mutex_);
        serialise_items(items_, save_buffer_);
        gone.swap(unsaved_drops_);
        first_unused_id = first_unused_id_;
    }
    std::expected<void, std::string> written = reserve_ids(first_unused_id);
    if (written && unreadable_file_pending_) {
        written = keep_unreadable_file(store_file_);
        unreadable_file_pending_ = !written;
    }
    if (written) {
        std::filesystem::path temporary = store_file_;
        temporary.replace_extension("json.tmp");
        written = replace_file_atomically(store_file_, temporary, save_buffer_);
    }
    note_save_result(written);
    if (!written) {
        const std::lock_guard lock(mutex_);
        unsaved_drops_.insert(unsaved_drops_.end(), std::make_move_iterator(gone.begin()),
                              std::make_move_iterator(gone.end()));
        return written;
    }
    remove_image_files(images_dir_, gone);
    return {};
}

std::optional<std::string> HistoryStore::unsaved_reason() const {
    const std::lock_guard lock(unsaved_mutex_);
    return unsaved_reason_;
}

void HistoryStore::note_save_result(const std::expected<void, std::string>& written) {
    std::optional<std::string> reason;
    if (!written) reason = written.error();
    {
        const std::lock_guard lock(unsaved_mutex_);
        // Told once as saving starts failing (or fails otherwise), and once as it works again.
        if (unsaved_reason_ == reason) return;
        unsaved_reason_ = reason;
    }
    if (save_state_listener_) save_state_listener_(reason);
}

}  // namespace nimbrel
