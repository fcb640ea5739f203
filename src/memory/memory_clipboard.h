#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard_access.h"

namespace nimbrel {

// An in-process clipboard with the hooks tests need: content put there "by another
// program", a busy clipboard, failing writes, and counters of what the program did.
class MemoryClipboard final : public ClipboardAccess {
  public:
    struct Content {
        std::optional<std::string> text;
        std::optional<std::string> html;
        std::optional<RgbaImage> image;
        std::optional<std::vector<std::string>> files;
        bool sensitive = false;
    };

    explicit MemoryClipboard(bool has_change_counter = true)
        : has_change_counter_(has_change_counter) {}

    // Test hooks.
    void put_from_other_program(Content content);
    void set_busy(bool busy);  // every read and write fails while busy
    void fail_next_write(std::string error);
    // Another program takes the clipboard just as the program's next read starts, after it
    // looked whether the content is marked; that read already answers from `content`.
    void replace_on_next_read(Content content);
    Content content() const;
    std::uint64_t reads() const;   // read calls so far, failed ones included
    std::uint64_t writes() const;  // successful writes so far

    Read<std::string> read_text() override;
    Read<RgbaImage> read_image() override;
    Read<std::string> read_html_fragment() override;
    Read<std::vector<std::string>> read_file_list() override;
    std::expected<void, std::string> write_text(std::string_view text) override;
    std::expected<void, std::string> write_html(std::string_view text,
                                                std::string_view html) override;
    std::expected<void, std::string> write_image(const RgbaImage& image) override;
    std::expected<void, std::string> write_file_list(std::span<const std::string> paths) override;
    std::optional<std::uint64_t> change_count() override;
    std::expected<bool, std::string> is_marked_sensitive() override;

    static constexpr std::string_view kBusy = "clipboard is busy";

  private:
    template <typename T>
    Read<T> read(const std::optional<T> Content::*slot);
    std::expected<void, std::string> write(Content content);

    const bool has_change_counter_;
    mutable std::mutex mutex_;
    Content content_;
    bool busy_ = false;
    std::optional<std::string> next_write_error_;
    std::optional<Content> next_read_replacement_;
    std::uint64_t changes_ = 0;
    std::uint64_t reads_ = 0;
    std::uint64_t writes_ = 0;
};

}  // namespace nimbrel
