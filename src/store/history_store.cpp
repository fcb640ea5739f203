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
        if (!is_valid_utf8(text)) return std::unexpected(system_error_text(EILSEQ));
        if (auto parsed = parse_items(text)) {
            items = std::move(*parsed);
            read = true;
        } else {
            unreadable = true;
        }
    }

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
    if (repaired) {
        if (auto saved = store->save(); !saved) return std::unexpected(saved.error());
    }
    return store;
}

std::vector<ItemRecord> HistoryStore::records() {
    const std::lock_guard lock(mutex_);
    return items_;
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
    {
        const std::lock_guard lock(mutex_);
        serialise_items(items_, save_buffer_);
        gone.swap(unsaved_drops_);
    }
    std::expected<void, std::string> written;
    if (unreadable_file_pending_) {
        written = keep_unreadable_file(store_file_);
        unreadable_file_pending_ = !written;
    }
    if (written) {
        std::filesystem::path temporary = store_file_;
        temporary.replace_extension("json.tmp");
        written = replace_file_atomically(store_file_, temporary, save_buffer_);
    }
    if (!written) {
        const std::lock_guard lock(mutex_);
        unsaved_drops_.insert(unsaved_drops_.end(), std::make_move_iterator(gone.begin()),
                              std::make_move_iterator(gone.end()));
        return written;
    }
    remove_image_files(images_dir_, gone);
    return {};
}

}  // namespace nimbrel
