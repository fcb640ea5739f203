// The Windows clipboard layer against the system's real clipboard (Wine's, in the tests).
#include "windows/win32_clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "common/unicode.h"
#include "windows/clipboard_formats.h"

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

// Puts raw formats on the clipboard the way another program would, from a window of the
// test's own thread.
class OtherProgram {
  public:
    // HWND_MESSAGE makes a message-only window, never shown. A real window is needed because
    // EmptyClipboard hands ownership to the window the clipboard was opened with, and
    // SetClipboardData fails when there is none. The window must be destroyed on the thread that
    // made it, so an OtherProgram lives and dies on one thread.
    OtherProgram()
        : window_(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr)) {}
    ~OtherProgram() { ::DestroyWindow(window_); }

    bool open() const { return ::OpenClipboard(window_); }

    // Each call replaces the whole clipboard, so the formats given are the only ones the owner
    // offers. An empty list leaves the clipboard empty. A failed ASSERT leaves only this method,
    // not the test that called it.
    void offer(std::initializer_list<std::pair<UINT, std::vector<std::uint8_t>>> formats) {
        ASSERT_TRUE(::OpenClipboard(window_));
        ASSERT_TRUE(::EmptyClipboard());
        for (const auto& [format, bytes] : formats) {
            // SetClipboardData wants memory from GlobalAlloc with GMEM_MOVEABLE, which has to be
            // locked to get an address and unlocked before it is handed over.
            HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
            std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
            ::GlobalUnlock(block);
            // On success the system owns the block, which is why it is not freed here.
            EXPECT_NE(::SetClipboardData(format, block), nullptr) << format;
        }
        ::CloseClipboard();
    }

  private:
    HWND window_;
};

std::vector<std::uint8_t> utf16_bytes(std::string_view text) {
    // CF_UNICODETEXT ends at a null unit, so the terminator is part of the bytes: "plain" gives 6
    // units, 12 bytes.
    const std::u16string units = utf8_to_utf16(text) + u'\0';
    std::vector<std::uint8_t> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

// Keeps the machine's byte order, which on Windows is low byte first: 1 becomes 01 00 00 00.
std::vector<std::uint8_t> dword_bytes(DWORD value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Opaque red, half-transparent green, opaque blue, and a fully transparent pixel that still has a
// colour (9, 9, 9). That last one shows whether a round trip keeps the colour under zero alpha.
RgbaImage two_by_two() {
    return {2, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 0}};
}

class Win32ClipboardTest : public ::testing::Test {
  protected:
    Win32Clipboard clipboard;
    OtherProgram other;
};

TEST_F(Win32ClipboardTest, EachKindWrittenIsReadBackAndMovesTheChangeCount) {
    // Compared only for being different, so a write may move the count by more than one step.
    const auto count = [&] { return clipboard.change_count().value_or(0); };
    std::uint64_t before = count();

    ASSERT_TRUE(clipboard.write_text("Grüße, 世界 🙂\r\nsecond line"));
    EXPECT_EQ(clipboard.read_text()->value(), "Grüße, 世界 🙂\r\nsecond line");
    // Reads have two layers: the outer one fails with an error, the inner one is empty when the
    // clipboard has no such kind. Writing plain text must leave no HTML from an earlier copy.
    EXPECT_EQ(clipboard.read_html_fragment()->has_value(), false);
    EXPECT_NE(count(), before);
    before = count();

    ASSERT_TRUE(clipboard.write_html("bold text", "<b>bold</b> text"));
    EXPECT_EQ(clipboard.read_html_fragment()->value(), "<b>bold</b> text");
    EXPECT_EQ(clipboard.read_text()->value(), "bold text");
    EXPECT_NE(count(), before);

    // The picture keeps its alpha through "PNG"; the DIB beside it serves other programs.
    ASSERT_TRUE(clipboard.write_image(two_by_two()));
    const auto image = clipboard.read_image();
    ASSERT_TRUE(image && *image) << (image ? "" : image.error());
    EXPECT_EQ((*image)->pixels, two_by_two().pixels);
    EXPECT_TRUE(::IsClipboardFormatAvailable(CF_DIBV5));
    // Programs without transparency get the picture on white, not on black.
    ASSERT_TRUE(::OpenClipboard(nullptr));
    // The handle stays the clipboard's: it is unlocked after use but not freed, and is good only
    // until the clipboard is closed.
    const HANDLE flat = ::GetClipboardData(CF_DIB);
    const auto* flat_bytes =
        flat != nullptr ? static_cast<const std::uint8_t*>(::GlobalLock(flat)) : nullptr;
    const std::vector<std::uint8_t> on_white = rgba_to_dib_on_white(two_by_two()).value();
    ASSERT_NE(flat_bytes, nullptr);
    // GlobalSize may round the block up, so it can exceed the picture; the comparison below takes
    // just the expected number of bytes.
    EXPECT_GE(::GlobalSize(flat), on_white.size());
    EXPECT_EQ(std::vector<std::uint8_t>(flat_bytes, flat_bytes + on_white.size()), on_white);
    ::GlobalUnlock(flat);
    ::CloseClipboard();
    // Writing the picture replaced the text as well.
    EXPECT_FALSE(clipboard.read_text()->has_value());

    // Names with a space, with characters outside ASCII and with one that needs two UTF-16 units.
    // The files are never created, so the list has to work as names alone.
    const std::vector<std::string> paths = {"C:\\users\\名前\\Desktop\\report 2026.docx",
                                            "C:\\temp\\emoji 🙂.txt"};
    ASSERT_TRUE(clipboard.write_file_list(paths));
    EXPECT_EQ(clipboard.read_file_list()->value(), paths);
}

TEST_F(Win32ClipboardTest, AnotherProgramsBitmapsAndBrokenHtmlAreReadAsTheyAre) {
    // A 24-bit bottom-up CF_DIB with no PNG beside it: blue, then a white pixel above it.
    std::vector<std::uint8_t> dib(sizeof(BITMAPINFOHEADER) + 8, 0);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 1;
    // A positive height means the bottom row comes first. The fields left at zero mean
    // uncompressed.
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::memcpy(dib.data(), &header, sizeof header);
    const std::uint8_t rows[] = {255, 0, 0, 0, 255, 255, 255, 0};  // BGR + padding, bottom first
    std::memcpy(dib.data() + sizeof header, rows, sizeof rows);
    other.offer({{CF_DIB, dib}});
    const auto image = clipboard.read_image();
    ASSERT_TRUE(image && *image) << (image ? "" : image.error());
    // The result is top row first and in RGBA order: white, then blue. The source has no alpha, so
    // it is filled in as 255.
    EXPECT_EQ((*image)->pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 0, 0, 255, 255}));

    // The header is 53 bytes long, so a start of 99 lies outside it, and the end is not a number.
    // The reader must find no fragment rather than follow either.
    const std::string broken = "Version:0.9\r\nStartFragment:000000099\r\nEndFragment:x\r\n";
    // Registering a name again returns the same format number, so this is the format any other
    // program gets for "HTML Format".
    other.offer({{CF_UNICODETEXT, utf16_bytes("plain")},
                 {::RegisterClipboardFormatW(L"HTML Format"),
                  std::vector<std::uint8_t>(broken.begin(), broken.end())}});
    EXPECT_EQ(clipboard.read_text()->value(), "plain");
    EXPECT_FALSE(clipboard.read_html_fragment()->has_value());

    other.offer({});
    EXPECT_FALSE(clipboard.read_text()->has_value());
    EXPECT_FALSE(clipboard.read_image()->has_value());
    EXPECT_FALSE(clipboard.read_file_list()->has_value());
}

// The system's own reader follows the block's list offset wherever it points, and faults.
TEST_F(Win32ClipboardTest, AFileListPointingOutsideItsBlockIsNoFileList) {
    // Laid out as a DROPFILES header of 20 bytes and room after it. The first four bytes are the
    // offset of the list, here far beyond the block's 40.
    std::vector<std::uint8_t> drop(40, 0);
    const std::uint32_t far_away = 0x7FFF'FF00;
    std::memcpy(drop.data(), &far_away, sizeof far_away);
    drop[16] = 1;  // wide characters
    other.offer({{CF_HDROP, drop}});
    const auto files = clipboard.read_file_list();
    // A malformed list counts as absent, not as a failed read.
    ASSERT_TRUE(files) << files.error();
    EXPECT_FALSE(files->has_value());
}

// The first two formats mark the content even though their value is 0. For
// CanIncludeInClipboardHistory the value decides: 0 marks it, 1 does not.
TEST_F(Win32ClipboardTest, ContentMarkedPrivateByItsOwnerIsRecognised) {
    const struct {
        const wchar_t* format;
        std::vector<std::uint8_t> value;
        bool marked;
    } cases[] = {
        {L"ExcludeClipboardContentFromMonitorProcessing", dword_bytes(0), true},
        {L"Clipboard Viewer Ignore", dword_bytes(0), true},
        {L"CanIncludeInClipboardHistory", dword_bytes(0), true},
        {L"CanUploadToCloudClipboard", dword_bytes(0), true},
        {L"CanIncludeInClipboardHistory", dword_bytes(1), false},
    };
    for (const auto& c : cases) {
        other.offer({{CF_UNICODETEXT, utf16_bytes("hunter2")},
                     {::RegisterClipboardFormatW(c.format), c.value}});
        // The cast names the failing row; it works because wchar_t has 16 bits on Windows.
        EXPECT_EQ(clipboard.is_marked_sensitive(), c.marked) << utf16_to_utf8_lossy(
            std::u16string_view(reinterpret_cast<const char16_t*>(c.format)));
    }
    // A later copy without a mark must not inherit the one before it.
    other.offer({{CF_UNICODETEXT, utf16_bytes("ordinary")}});
    EXPECT_EQ(clipboard.is_marked_sensitive(), false);
}

TEST_F(Win32ClipboardTest, WaitingEndsOnTheNextChangeAndNotBefore) {
    ASSERT_TRUE(clipboard.reports_changes());
    // The count is taken before the copier starts, so even a copy that lands before the second
    // wait begins already differs from it.
    const std::uint64_t seen = clipboard.change_count().value();
    // Nothing changes: the wait runs out.
    clipboard.wait_for_change(seen, 50ms);
    EXPECT_EQ(clipboard.change_count().value(), seen);

    // Another thread copies while the wait is long: it ends with the copy, not the time.
    auto copier = std::async(std::launch::async, [this] {
        std::this_thread::sleep_for(100ms);
        return clipboard.write_text("news").has_value();
    });
    const auto started = std::chrono::steady_clock::now();
    clipboard.wait_for_change(seen, 60s);
    // Far above the copier's 100 ms, to allow for a slow machine, yet half the 60 s limit, so a
    // wait that simply ran out would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_NE(clipboard.change_count().value(), seen);
    EXPECT_TRUE(copier.get());
}

TEST_F(Win32ClipboardTest, AClipboardHeldOpenElsewhereIsReportedAsBusy) {
    // Two signals fix the order: the holder reports that it has the clipboard open, then keeps it
    // open until the read has been tried.
    std::promise<bool> opened;
    std::promise<void> release;
    auto holder = std::async(std::launch::async, [&] {
        // Made inside the lambda so that window, open and close all belong to the holder's thread.
        const OtherProgram other_thread;
        opened.set_value(other_thread.open());
        release.get_future().wait();
        ::CloseClipboard();
    });
    const bool held = opened.get_future().get();
    const auto text = clipboard.read_text();
    // Released before any ASSERT: an early return would make the destructor of the async future
    // wait for a holder that is never let go.
    release.set_value();
    holder.get();
    ASSERT_TRUE(held);
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().find("held by another program"), std::string::npos) << text.error();
    EXPECT_TRUE(clipboard.read_text());
}

}  // namespace
}  // namespace nimbrel::windows_desktop

namespace nimbrel::windows_desktop {
namespace {

// An owner that draws its picture only when asked (WM_RENDERFORMAT), as spreadsheets do, and
// takes until the test lets it: its window lives on a thread of its own, which answers the
// request.
class DrawingOwner {
  public:
    // A manual-reset event, initially unset: once set it stays so, and later drawing requests no
    // longer wait.
    DrawingOwner() : let_go_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        std::promise<HWND> made;
        auto window = made.get_future();
        thread_ = std::thread([this, &made] {
            WNDCLASSW window_class{};
            window_class.lpfnWndProc = procedure;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"nimbrel-drawing-owner";
            ::RegisterClassW(&window_class);
            // Created on this thread because a window's messages are handled by the thread that
            // made it.
            HWND owner = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                           HWND_MESSAGE, nullptr, nullptr, nullptr);
            ::SetWindowLongPtrW(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            // Handed out only after the object is stored in the window, so no request from outside
            // finds it missing.
            made.set_value(owner);
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0)
                ::DispatchMessageW(&message);
        });
        // Blocks until the window exists, so copy() can be called as soon as the constructor
        // returns.
        window_ = window.get();
    }
    // The event goes first, to free a drawing still waiting; then WM_QUIT ends the message loop
    // and the thread can be joined.
    ~DrawingOwner() {
        ::SetEvent(let_go_.get());
        ::PostMessageW(window_, WM_QUIT, 0, 0);
        thread_.join();
    }

    // A text at once, the picture on request.
    void copy() { ::SendMessageW(window_, WM_APP, 0, 0); }
    void finish_drawing() { ::SetEvent(let_go_.get()); }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        // Still null for the messages sent during creation; only the drawing branch uses it, and
        // that comes later.
        auto* self = reinterpret_cast<DrawingOwner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // copy() uses SendMessage, so it returns once this is finished. The null handle given for
        // CF_DIBV5 promises the picture for later, and the system sends WM_RENDERFORMAT when
        // someone asks for it.
        if (message == WM_APP) {
            ::OpenClipboard(window);
            ::EmptyClipboard();
            const auto text = utf16_bytes("A1\tB1");
            HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, text.size());
            std::memcpy(::GlobalLock(block), text.data(), text.size());
            ::GlobalUnlock(block);
            ::SetClipboardData(CF_UNICODETEXT, block);
            ::SetClipboardData(CF_DIBV5, nullptr);
            ::CloseClipboard();
            return 0;
        }
        // The clipboard is already open for whoever asked, so the owner supplies the data without
        // opening or closing it. The wait is capped at a minute.
        if (message == WM_RENDERFORMAT && w == CF_DIBV5) {
            ::WaitForSingleObject(self->let_go_.get(), 60'000);
            const auto dib = rgba_to_dibv5(RgbaImage{1, 1, {1, 2, 3, 255}}).value();
            HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, dib.size());
            std::memcpy(::GlobalLock(block), dib.data(), dib.size());
            ::GlobalUnlock(block);
            ::SetClipboardData(CF_DIBV5, block);
            return 0;
        }
        return ::DefWindowProcW(window, message, w, l);
    }

    UniqueHandle let_go_;
    HWND window_ = nullptr;
    std::thread thread_;
};

TEST(Win32ClipboardDrawingOwner, APictureDrawnOnRequestIsWaitedForOnlyAWhile) {
    DrawingOwner owner;
    owner.copy();
    // Drawing cannot end before finish_drawing() below, so 200 ms is sure to run out.
    Win32Clipboard impatient(200ms);
    // The owner is still drawing after the patience: no picture, and the text is there to take.
    const auto picture = impatient.read_image();
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_FALSE(picture->has_value());
    // Meanwhile a write of the program's own is not held up, and says why it failed.
    const auto written = impatient.write_text("mine");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("The program that copied last is still drawing"))
        << written.error();
    owner.finish_drawing();

    // Once drawn, the picture is there for the next look.
    Win32Clipboard patient(60s);
    std::optional<RgbaImage> drawn;
    // The first look may still come too early, so it is repeated, with at most 10 s of pauses in
    // all.
    for (int attempt = 0; attempt < 100 && !drawn; ++attempt) {
        if (auto read = patient.read_image(); read && *read) drawn = std::move(**read);
        if (!drawn) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255}));
    // Also shows that the failed write of "mine" left the owner's text in place.
    EXPECT_EQ(patient.read_text()->value(), "A1\tB1");
}

}  // namespace
}  // namespace nimbrel::windows_desktop
