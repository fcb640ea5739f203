// Captured clipboard content entering the history: classify, find a repeat or append, apply
// the size limit, save (now, or with the next capture's save).
#include <algorithm>
#include <limits>

#include "common/unicode.h"
#include "store/classify.h"
#include "store/history_store.h"
#include "store/image_files.h"
#include "store/item_ids.h"

namespace nimbrel {
namespace {

// Linear search for the first entry with this hash. The result points into the vector, so it is
// usable only under mutex_ and until items_ next grows or shrinks.
ItemRecord* find_by_hash(std::vector<ItemRecord>& items, std::string_view hash) {
    const auto found = std::ranges::find(items, hash, &ItemRecord::content_hash);
    return found == items.end() ? nullptr : &*found;
}

// A repeat keeps its id, created_at and place in the list. trim_history ranks by updated_at, so
// copying something again moves it away from being dropped.
void refresh(ItemRecord& item, std::int64_t now) {
    item.updated_at = now;
    item.last_used_at = now;
    item.copy_count += 1;
}

// The first capture counts as one copy, so a single refresh makes copy_count 2.
ItemRecord new_record(std::int64_t id, std::string_view kind, std::string hash, std::int64_t now) {
    ItemRecord item;
    item.id = id;
    item.kind = kind;
    item.content_hash = std::move(hash);
    item.copy_count = 1;
    item.created_at = now;
    item.updated_at = now;
    item.last_used_at = now;
    return item;
}

// The store file must stay valid UTF-8, whatever a clipboard delivered.
std::string valid_utf8(std::string_view text) {
    return is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
}

}  // namespace

std::expected<std::string, std::string> HistoryStore::add_text(
    std::string_view raw_text, std::optional<std::string_view> raw_html, Saving saving) {
    std::string text = valid_utf8(raw_text);
    std::optional<std::string> html;
    if (raw_html) html = valid_utf8(*raw_html);
    const std::string_view kind = classify_text(text, html.has_value());
    // Hashed after the UTF-8 repair and without the HTML, so the same text with different markup
    // is a repeat.
    std::string hash = hash_content(text);
    const std::int64_t now = clock_();
    {
        const std::lock_guard lock(mutex_);
        if (ItemRecord* existing = find_by_hash(items_, hash)) {
            refresh(*existing, now);
            existing->kind = kind;
            // A repeat that brings no HTML leaves the stored HTML as it was.
            if (html) existing->html_content = std::move(html);
        } else {
            ItemRecord item = new_record(take_id_locked(), kind, std::move(hash), now);
            // Must come before the next line, which moves `text` away.
            item.search_text = to_lower(text);
            item.text_content = std::move(text);
            item.html_content = std::move(html);
            items_.push_back(std::move(item));
        }
        trim_history();
    }
    // The list has already changed by now: a failed save is reported, but the entry stays in
    // memory.
    if (auto saved = save_as_asked(saving); !saved) return std::unexpected(saved.error());
    return std::string(kind);
}

std::expected<void, std::string> HistoryStore::add_file_list(std::span<const std::string> paths,
                                                             Saving saving) {
    // Joining, hashing and lowercasing happen before the lock is taken, so they do not hold up
    // other threads using the list.
    std::string joined = join_file_list(paths);
    std::string hash = hash_content(joined);
    const std::int64_t now = clock_();
    const bool all_images =
        std::ranges::all_of(paths, [](const std::string& path) { return is_image_path(path); });
    const std::vector<std::string_view> names(paths.begin(), paths.end());
    std::string search_text = to_lower(file_list_label(names));
    {
        const std::lock_guard lock(mutex_);
        if (ItemRecord* existing = find_by_hash(items_, hash)) {
            refresh(*existing, now);
        } else {
            ItemRecord item = new_record(take_id_locked(), kinds::kFile, std::move(hash), now);
            if (all_images) item.file_kind = std::string(kinds::kImage);
            item.text_content = std::move(joined);
            item.search_text = std::move(search_text);
            items_.push_back(std::move(item));
        }
        trim_history();
    }
    return save_as_asked(saving);
}

std::expected<void, std::string> HistoryStore::add_image(std::uint64_t width, std::uint64_t height,
                                                         std::span<const std::uint8_t> pixels,
                                                         Saving saving) {
    std::string hash = hash_image(width, height, pixels);
    const std::int64_t now = clock_();
    std::optional<std::int64_t> new_id;  // set when the picture is new
    {
        const std::lock_guard lock(mutex_);
        if (ItemRecord* existing = find_by_hash(items_, hash)) {
            refresh(*existing, now);
        } else {
            // The id is taken before the files are written because both picture names are built
            // from it.
            ItemRecord item = new_record(take_id_locked(), kinds::kImage, std::move(hash), now);
            // Sizes beyond the signed range cannot match the pixel bytes; the file step
            // below rejects them and removes the entry again.
            constexpr auto kMax =
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            item.img_width = static_cast<std::int64_t>(std::min(width, kMax));
            item.img_height = static_cast<std::int64_t>(std::min(height, kMax));
            new_id = item.id;
            items_.push_back(std::move(item));
        }
    }
    if (!new_id) return save_as_asked(saving);  // a picture seen before: its files exist already
    const std::int64_t id = *new_id;

    // The entry is already listed (without pictures) while its files are written.
    std::expected<ImageFileNames, std::string> written;
    {
        // Encoding and disk work run without mutex_, so the list stays usable meanwhile.
        // image_mutex_ keeps two captures from using the scratch buffers at once.
        const std::lock_guard lock(image_mutex_);
        written = write_image_files(images_dir_, id, width, height, pixels, image_scratch_);
        image_scratch_.release_large_buffers();
    }
    // On failure the entry is taken out again and the list saved as asked, because another save
    // may have written the entry in the meantime. The result of this save is discarded so that the
    // caller gets the picture's error.
    if (!written) {
        {
            const std::lock_guard lock(mutex_);
            std::erase_if(items_, [id](const ItemRecord& item) { return item.id == id; });
        }
        (void)save_as_asked(saving);
        return std::unexpected(written.error());
    }
    {
        const std::lock_guard lock(mutex_);
        // Looked up again by id because the list may have changed while mutex_ was free. A null
        // result means the entry was removed during the write, and there is no record to name the
        // files in.
        if (ItemRecord* found = find_locked(id)) {
            found->image_file = std::move(written->image_file);
            found->thumb_file = std::move(written->thumb_file);
        }
        trim_history();
    }
    return save_as_asked(saving);
}

std::expected<void, std::string> HistoryStore::save_as_asked(Saving saving) {
    // Success here says only that the list in memory was changed; nothing has been written yet.
    if (saving == Saving::later) return {};
    return save();
}

// Collects the non-favourites, ranks them newest first, marks those past the limit, then closes
// the gaps without changing the list's order. Favourites neither count toward the limit nor get
// dropped.
void HistoryStore::trim_history() {
    struct Candidate {
        std::int64_t updated_at;
        std::size_t index;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i].is_favorite) candidates.push_back({items_[i].updated_at, i});
    }
    if (candidates.size() <= kHistoryLimit) return;

    // Stable, so among equal updated_at values the entry earlier in the list is kept.
    std::ranges::stable_sort(candidates, std::ranges::greater{}, &Candidate::updated_at);
    std::vector<bool> dropped(items_.size(), false);
    // Ranks start at 0: with 1002 candidates, ranks 1000 and 1001 go, the two updated longest ago.
    for (std::size_t k = kHistoryLimit; k < candidates.size(); ++k) {
        // The picture names must be noted before the compaction below overwrites the record.
        drop_pictures_locked(items_[candidates[k].index]);
        dropped[candidates[k].index] = true;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!dropped[i]) {
            // The check avoids moving a record onto itself, which could leave its strings empty.
            if (kept != i) items_[kept] = std::move(items_[i]);
            ++kept;
        }
    }
    items_.resize(kept);
}

}  // namespace nimbrel
