#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/clipboard_access.h"
#include "platform/win32/win32_error.h"

namespace nimbrel::windows_desktop {

// The Windows clipboard. A thread of its own keeps a message-only window that owns what the
// program writes (Windows refuses SetClipboardData without an owner, and sends that owner
// messages other programs wait on, so it must answer at all times) and listens for
// WM_CLIPBOARDUPDATE, which wakes wait_for_change at once.
class Win32Clipboard final : public ClipboardAccess {
  public:
    // How long a picture read waits for an owner that draws it on demand.
    static constexpr std::chrono::milliseconds kPicturePatience{10'000};

    explicit Win32Clipboard(std::chrono::milliseconds picture_patience = kPicturePatience);
    ~Win32Clipboard() override;
    Win32Clipboard(const Win32Clipboard&) = delete;
    Win32Clipboard& operator=(const Win32Clipboard&) = delete;

    Read<std::string> read_text() override;
    // "PNG" when offered (it keeps the alpha channel), else CF_DIBV5 or CF_DIB. Read on a
    // thread of its own: an owner that draws the picture on demand (a spreadsheet's range) can
    // take up to the 30 s Windows gives it, and after the patience the picture counts as
    // none; that thread lets the clipboard go once the owner is done.
    Read<RgbaImage> read_image() override;
    Read<std::string> read_html_fragment() override;
    Read<std::vector<std::string>> read_file_list() override;

    std::expected<void, std::string> write_text(std::string_view text) override;
    std::expected<void, std::string> write_html(std::string_view text,
                                                std::string_view html) override;
    // "PNG" for programs that keep transparency, CF_DIBV5 for those that read it, and a
    // CF_DIB drawn on white for the rest.
    std::expected<void, std::string> write_image(const RgbaImage& image) override;
    std::expected<void, std::string> write_file_list(std::span<const std::string> paths) override;

    // GetClipboardSequenceNumber.
    std::optional<std::uint64_t> change_count() override;
    std::expected<bool, std::string> is_marked_sensitive() override;
    bool reports_changes() override { return owner_ != nullptr; }
    void wait_for_change(std::uint64_t seen, std::chrono::milliseconds longest) override;

  private:
    struct Formats {
        UINT html, png, exclude_from_monitoring, can_include_in_history, can_upload_to_cloud,
            viewer_ignore;
    };
    // One format's data, copied out of the clipboard while it is open.
    struct Payload {
        UINT format;
        std::vector<std::uint8_t> bytes;
    };
    std::expected<void, std::string> replace_contents(std::span<const Payload> payloads);
    void run_owner_window();

    const Formats formats_;
    const std::chrono::milliseconds picture_patience_;
    // Picture reads still waiting for their owner, some perhaps given up on already.
    std::shared_ptr<std::atomic<int>> pictures_being_drawn_ = std::make_shared<std::atomic<int>>(0);
    UniqueHandle changed_;  // set on each WM_CLIPBOARDUPDATE
    HWND owner_ = nullptr;
    std::thread owner_thread_;
};

}  // namespace nimbrel::windows_desktop
