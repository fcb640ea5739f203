#include "windows/win32_clipboard.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <utility>

#include "common/finish_within.h"
#include "common/input_limits.h"
#include "common/unicode.h"
#include "windows/clipboard_formats.h"

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

// Another program may hold the clipboard open for a moment: six tries, 5 ms apart.
constexpr int kOpenAttempts = 6;
constexpr auto kOpenRetryDelay = 5ms;
constexpr wchar_t kOwnerClass[] = L"NimbrelClipboardOwner";

template <typename T>
ClipboardAccess::Read<T> found(T value) {
    return std::optional<T>(std::move(value));
}

// The clipboard opened by this thread, closed again when the object goes.
class OpenedClipboard {
  public:
    static std::expected<OpenedClipboard, std::string> open(HWND owner) {
        for (int attempt = 1;; ++attempt) {
            if (::OpenClipboard(owner)) return OpenedClipboard();
            if (attempt == kOpenAttempts) {
                return std::unexpected("the clipboard is held by another program (" +
                                       win32_error_text(::GetLastError()) + ")");
            }
            std::this_thread::sleep_for(kOpenRetryDelay);
        }
    }
    OpenedClipboard(OpenedClipboard&& other) noexcept : open_(std::exchange(other.open_, false)) {}
    OpenedClipboard& operator=(OpenedClipboard&&) = delete;
    ~OpenedClipboard() {
        if (open_) ::CloseClipboard();
    }

  private:
    OpenedClipboard() = default;
    bool open_ = true;
};

// A global memory block locked for reading, unlocked when the object goes.
class LockedGlobal {
  public:
    explicit LockedGlobal(HANDLE block) : block_(block), data_(::GlobalLock(block)) {}
    ~LockedGlobal() {
        if (data_ != nullptr) ::GlobalUnlock(block_);
    }
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(data_); }

  private:
    HANDLE block_;
    void* data_;
};

// The bytes of one format; nothing when the clipboard has no such format, or its data is
// larger than the program records (no later look would find it smaller).
ClipboardAccess::Read<std::vector<std::uint8_t>> format_bytes(UINT format, std::size_t max_bytes,
                                                              std::string_view what) {
    if (!::IsClipboardFormatAvailable(format)) return std::nullopt;
    const HANDLE block = ::GetClipboardData(format);
    if (block == nullptr) return std::unexpected(clipboard_unreadable(what));
    const SIZE_T size = ::GlobalSize(block);
    if (size > max_bytes) return std::nullopt;
    const LockedGlobal locked(block);
    if (locked.data() == nullptr) return std::unexpected(clipboard_unreadable(what));
    return found(std::vector<std::uint8_t>(locked.data(), locked.data() + size));
}

// Text of CF_UNICODETEXT or similar bytes: UTF-16 up to the first NUL, as UTF-8.
std::string utf8_of_utf16_bytes(std::span<const std::uint8_t> bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    return utf16_to_utf8_lossy(units);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Text as CF_UNICODETEXT wants it: UTF-16 with its terminating NUL.
std::vector<std::uint8_t> unicode_text_bytes(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    std::vector<std::uint8_t> bytes((units.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), units.data(), units.size() * 2);
    return bytes;
}

// A DWORD stored in a registered format, when the clipboard holds it.
std::optional<DWORD> format_dword(UINT format) {
    const auto bytes = format_bytes(format, 64, "marks");
    if (!bytes || !*bytes || (*bytes)->size() < sizeof(DWORD)) return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, (*bytes)->data(), sizeof value);
    return value;
}

LRESULT CALLBACK owner_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_NCCREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            break;
        }
        case WM_CLIPBOARDUPDATE:
            ::SetEvent(reinterpret_cast<HANDLE>(::GetWindowLongPtrW(window, GWLP_USERDATA)));
            return 0;
        case WM_DESTROY:
            ::RemoveClipboardFormatListener(window);
            ::PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, w, l);
}

UINT registered(const wchar_t* name) {
    return ::RegisterClipboardFormatW(name);
}

}  // namespace

Win32Clipboard::Win32Clipboard(std::chrono::milliseconds picture_patience)
    : formats_{registered(L"HTML Format"),
               registered(L"PNG"),
               registered(L"ExcludeClipboardContentFromMonitorProcessing"),
               registered(L"CanIncludeInClipboardHistory"),
               registered(L"CanUploadToCloudClipboard"),
               registered(L"Clipboard Viewer Ignore")},
      picture_patience_(picture_patience),
      changed_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    std::promise<HWND> created;
    std::future<HWND> window = created.get_future();
    owner_thread_ = std::thread([this, &created] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = owner_window_procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = kOwnerClass;
        ::RegisterClassExW(&window_class);  // already registered by an earlier object: fine
        HWND owner = ::CreateWindowExW(0, kOwnerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       window_class.hInstance, changed_.get());
        if (owner != nullptr) ::AddClipboardFormatListener(owner);
        created.set_value(owner);
        if (owner == nullptr) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0)
            ::DispatchMessageW(&message);
    });
    owner_ = window.get();
}

Win32Clipboard::~Win32Clipboard() {
    if (owner_ != nullptr) ::PostMessageW(owner_, WM_CLOSE, 0, 0);
    owner_thread_.join();
}

ClipboardAccess::Read<std::string> Win32Clipboard::read_text() {
    const auto opened = OpenedClipboard::open(nullptr);
    if (!opened) return std::unexpected(opened.error());
    // UTF-16 takes two bytes for what UTF-8 may take one.
    const auto bytes = format_bytes(CF_UNICODETEXT, 2 * kMaxTextBytes, "text");
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    std::string text = utf8_of_utf16_bytes(**bytes);
    if (text.size() > kMaxTextBytes) return std::nullopt;
    return found(std::move(text));
}

namespace {

ClipboardAccess::Read<RgbaImage> read_picture(UINT png_format) {
    const auto opened = OpenedClipboard::open(nullptr);
    if (!opened) return std::unexpected(opened.error());
    const bool png = ::IsClipboardFormatAvailable(png_format);
    const UINT format = png                                      ? png_format
                        : ::IsClipboardFormatAvailable(CF_DIBV5) ? CF_DIBV5
                                                                 : CF_DIB;
    const auto bytes = format_bytes(format, kMaxPictureBytes, "picture");
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    auto image = png ? decode_png_rgba(**bytes) : dib_to_rgba(**bytes);
    if (!image) return std::unexpected(std::move(image.error()));
    return found(std::move(*image));
}

}  // namespace

ClipboardAccess::Read<RgbaImage> Win32Clipboard::read_image() {
    ++*pictures_being_drawn_;
    auto picture =
        finish_within(picture_patience_, [drawing = pictures_being_drawn_, png = formats_.png] {
            auto read = read_picture(png);
            --*drawing;
            return read;
        });
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

ClipboardAccess::Read<std::string> Win32Clipboard::read_html_fragment() {
    const auto opened = OpenedClipboard::open(nullptr);
    if (!opened) return std::unexpected(opened.error());
    const auto bytes = format_bytes(formats_.html, kMaxTextBytes, "HTML");
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::nullopt;
    // A block whose header does not hold is no HTML the program can use.
    const auto& block = **bytes;
    return extract_html_fragment(
        std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
}

ClipboardAccess::Read<std::vector<std::string>> Win32Clipboard::read_file_list() {
    const auto opened = OpenedClipboard::open(nullptr);
    if (!opened) return std::unexpected(opened.error());
    // Read as bytes and parsed with every offset checked: the system's own reader trusts the
    // block's list offset, and another program can point it anywhere.
    const auto block = format_bytes(CF_HDROP, kMaxFileListBytes, "file list");
    if (!block) return std::unexpected(block.error());
    if (!*block) return std::nullopt;
    auto paths = parse_hdrop_block(**block, [](std::string_view ansi) {
        const int size = static_cast<int>(ansi.size());
        std::u16string path(static_cast<std::size_t>(size), u'\0');
        const int length = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), size,
                                                 reinterpret_cast<wchar_t*>(path.data()), size);
        path.resize(static_cast<std::size_t>(std::max(length, 0)));
        return utf16_to_utf8_lossy(path);
    });
    if (!paths) return std::nullopt;
    return found(std::move(*paths));
}

std::expected<void, std::string> Win32Clipboard::write_text(std::string_view text) {
    const Payload payloads[] = {{CF_UNICODETEXT, unicode_text_bytes(text)}};
    return replace_contents(payloads);
}

std::expected<void, std::string> Win32Clipboard::write_html(std::string_view text,
                                                            std::string_view html) {
    auto block = build_html_clipboard_data(html);
    if (!block) return std::unexpected(std::move(block.error()));
    // Readers take the block as a C string: a NUL after the last offset ends it.
    std::vector<std::uint8_t> html_bytes(block->begin(), block->end());
    html_bytes.push_back(0);
    const Payload payloads[] = {{CF_UNICODETEXT, unicode_text_bytes(text)},
                                {formats_.html, std::move(html_bytes)}};
    return replace_contents(payloads);
}

std::expected<void, std::string> Win32Clipboard::write_image(const RgbaImage& image) {
    auto dib = rgba_to_dibv5(image);
    if (!dib) return std::unexpected(std::move(dib.error()));
    // Offered itself, Windows would make CF_DIB from CF_DIBV5 and leave transparent areas
    // black for the programs that read it.
    auto flat = rgba_to_dib_on_white(image);
    if (!flat) return std::unexpected(std::move(flat.error()));
    PngScratch scratch;
    if (auto encoded = encode_png_rgba(image.width, image.height, image.pixels, scratch);
        !encoded) {
        return std::unexpected(std::move(encoded.error()));
    }
    const auto png = bytes_of(scratch.encoded);
    const Payload payloads[] = {{formats_.png, std::vector<std::uint8_t>(png.begin(), png.end())},
                                {CF_DIB, std::move(*flat)},
                                {CF_DIBV5, std::move(*dib)}};
    return replace_contents(payloads);
}

std::expected<void, std::string> Win32Clipboard::write_file_list(
    std::span<const std::string> paths) {
    auto block = build_hdrop_block(paths);
    if (!block) return std::unexpected(std::move(block.error()));
    const Payload payloads[] = {{CF_HDROP, std::move(*block)}};
    return replace_contents(payloads);
}

std::expected<void, std::string> Win32Clipboard::replace_contents(
    std::span<const Payload> payloads) {
    // The memory is filled before the clipboard is opened, so it is held open only briefly.
    std::vector<HGLOBAL> blocks;
    const auto free_blocks = [&blocks] {
        for (HGLOBAL block : blocks)
            ::GlobalFree(block);
    };
    for (const Payload& payload : payloads) {
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, payload.bytes.size());
        void* data = block != nullptr ? ::GlobalLock(block) : nullptr;
        if (data == nullptr) {
            if (block != nullptr) ::GlobalFree(block);
            free_blocks();
            return std::unexpected(std::string("the content is too large for the clipboard"));
        }
        std::memcpy(data, payload.bytes.data(), payload.bytes.size());
        ::GlobalUnlock(block);
        blocks.push_back(block);
    }
    auto opened = OpenedClipboard::open(owner_);
    if (!opened || !::EmptyClipboard()) {
        free_blocks();
        // The clipboard stays open for as long as an owner draws the picture asked of it; the
        // write is not made to wait for that, but says so.
        if (!opened && *pictures_being_drawn_ > 0) {
            return std::unexpected(std::string(
                "The program that copied last is still drawing its picture and holds the "
                "clipboard: try again in a moment"));
        }
        return std::unexpected(opened ? win32_error_text(::GetLastError()) : opened.error());
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (::SetClipboardData(payloads[i].format, blocks[i]) == nullptr) {
            const std::string error = win32_error_text(::GetLastError());
            for (std::size_t k = i; k < blocks.size(); ++k)
                ::GlobalFree(blocks[k]);  // the blocks before belong to the clipboard now
            return std::unexpected(error);
        }
    }
    return {};
}

std::optional<std::uint64_t> Win32Clipboard::change_count() {
    return ::GetClipboardSequenceNumber();
}

std::expected<bool, std::string> Win32Clipboard::is_marked_sensitive() {
    // Present at all: the owner asks that no monitor look at the content.
    if (::IsClipboardFormatAvailable(formats_.exclude_from_monitoring) ||
        ::IsClipboardFormatAvailable(formats_.viewer_ignore)) {
        return true;
    }
    const bool history_flag = ::IsClipboardFormatAvailable(formats_.can_include_in_history);
    const bool cloud_flag = ::IsClipboardFormatAvailable(formats_.can_upload_to_cloud);
    if (!history_flag && !cloud_flag) return false;
    // These two carry a DWORD; 0 means "keep this out". When they cannot be read, the content
    // is taken as marked: no password gets recorded because its mark was unreadable. A
    // clipboard busy now is asked again.
    const auto opened = OpenedClipboard::open(nullptr);
    if (!opened) return std::unexpected(opened.error());
    for (const auto& [present, format] : {std::pair{history_flag, formats_.can_include_in_history},
                                          std::pair{cloud_flag, formats_.can_upload_to_cloud}}) {
        if (!present) continue;
        const std::optional<DWORD> value = format_dword(format);
        if (!value || *value == 0) return true;
    }
    return false;
}

void Win32Clipboard::wait_for_change(std::uint64_t seen, std::chrono::milliseconds longest) {
    if (!reports_changes()) return ClipboardAccess::wait_for_change(seen, longest);
    const auto deadline = std::chrono::steady_clock::now() + longest;
    while (::GetClipboardSequenceNumber() == seen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        ::WaitForSingleObject(changed_.get(), static_cast<DWORD>(left.count()));
    }
}

}  // namespace nimbrel::windows_desktop
