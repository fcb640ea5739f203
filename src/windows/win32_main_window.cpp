#include "windows/win32_main_window.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "platform/win32/win32_error.h"
#include "windows/win32_input.h"
#include "windows/window_owner.h"

namespace nimbrel::windows_desktop {
namespace {

constexpr wchar_t kWindowClass[] = L"NimbrelMainWindow";
constexpr wchar_t kOwnerClass[] = L"NimbrelWindowOwner";
constexpr int kWidth = 760;
constexpr int kHeight = 580;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 460;
// Runs what waits in the window's work queue; its parameters are not used.
constexpr UINT kRunWork = WM_APP + 1;
// Fires once the window has stayed hidden for the release delay.
constexpr UINT_PTR kReleaseTimer = 1;

// The system's resizing edge beside and below the client area: invisible, but where the
// pointer resizes the window, and where the shadow is drawn.
int frame_width(UINT dpi) {
    return ::GetSystemMetricsForDpi(SM_CXFRAME, dpi) +
           ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

int frame_height(UINT dpi) {
    return ::GetSystemMetricsForDpi(SM_CYFRAME, dpi) +
           ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

// The strip along the top of the client area that the page leaves free: the web view takes
// every pointer event over it, so the top edge could not be dragged otherwise.
int top_band(UINT dpi) {
    return ::GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi);
}

// Where the pointer resizes the window from the top: the band, with the side frame's width
// at each end as corners. HTNOWHERE elsewhere.
LRESULT top_edge_hit(HWND window, POINT screen) {
    RECT outer{};
    ::GetWindowRect(window, &outer);
    const UINT dpi = ::GetDpiForWindow(window);
    if (::IsZoomed(window) || screen.y < outer.top || screen.y >= outer.top + top_band(dpi))
        return HTNOWHERE;
    if (screen.x < outer.left + frame_width(dpi)) return HTTOPLEFT;
    if (screen.x >= outer.right - frame_width(dpi)) return HTTOPRIGHT;
    return HTTOP;
}

// The window's outer size for a client area of `width` x `height` logical pixels: there is
// no title bar, so the frame is at the sides and at the bottom only.
SIZE outer_size(int width, int height, UINT dpi) {
    return SIZE{
        ::MulDiv(width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI) + 2 * frame_width(dpi),
        ::MulDiv(height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI) + frame_height(dpi)};
}

std::expected<void, std::string> register_class(const wchar_t* name, WNDPROC procedure,
                                                HICON icon) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.hIcon = icon;
    window_class.lpszClassName = name;
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return last_win32_error();
    }
    return {};
}

int zoomed(int size, double zoom) {
    return static_cast<int>(std::lround(size * zoom));
}

RECT work_area_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

// Gives the window its size for the page at `zoom`, no larger than its monitor's work area,
// centred on `centre` (the work area's centre when there is none) and kept inside the area.
void place(HWND window, double zoom, const POINT* centre) {
    const RECT work = work_area_of(window);
    const SIZE wanted =
        outer_size(zoomed(kWidth, zoom), zoomed(kHeight, zoom), ::GetDpiForWindow(window));
    const LONG width = std::min(wanted.cx, work.right - work.left);
    const LONG height = std::min(wanted.cy, work.bottom - work.top);
    const POINT middle = centre != nullptr
                             ? *centre
                             : POINT{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
    const LONG left = std::clamp(middle.x - width / 2, work.left, work.right - width);
    const LONG top = std::clamp(middle.y - height / 2, work.top, work.bottom - height);
    ::SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::expected<std::unique_ptr<Win32MainWindow>, std::string> Win32MainWindow::create(HICON icon) {
    if (auto registered = register_class(kOwnerClass, ::DefWindowProcW, icon); !registered) {
        return std::unexpected(registered.error());
    }
    if (auto registered = register_class(kWindowClass, &Win32MainWindow::procedure, icon);
        !registered) {
        return std::unexpected(registered.error());
    }
    std::unique_ptr<Win32MainWindow> self(new Win32MainWindow());
    // A window with an owner has no taskbar button; the owner itself is never shown.
    self->owner_ = ::CreateWindowExW(0, kOwnerClass, L"Nimbrel", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (self->owner_ == nullptr) return last_win32_error();
    self->window_ = ::CreateWindowExW(0, kWindowClass, L"Nimbrel", WS_OVERLAPPEDWINDOW,
                                      CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, self->owner_,
                                      nullptr, ::GetModuleHandleW(nullptr), self.get());
    if (self->window_ == nullptr) return last_win32_error();
    place(self->window_, self->zoom_, nullptr);
    return self;
}

Win32MainWindow::~Win32MainWindow() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (owner_ != nullptr) ::DestroyWindow(owner_);
}

void Win32MainWindow::set_content(WindowContent* content) {
    content_ = content;
    content_->set_zoom(zoom_);
    fit_content();
    // New content hears where the window stands: made while the window is hidden (a start at
    // login), it rests at once.
    const bool visible = ::IsWindowVisible(window_) && !::IsIconic(window_);
    content_visible_ = !visible;
    visibility_changed(visible);
}

void Win32MainWindow::visibility_changed(bool visible) {
    if (visible == content_visible_) return;
    content_visible_ = visible;
    if (visible) {
        ::KillTimer(window_, kReleaseTimer);
    } else if (release_delay_.count() > 0) {
        ::SetTimer(window_, kReleaseTimer, static_cast<UINT>(release_delay_.count()), nullptr);
    }
    if (content_ != nullptr) content_->shown(visible);
}

void Win32MainWindow::post_to_window_thread(std::function<void()> work) {
    work_.push(std::move(work));
    ::PostMessageW(window_, kRunWork, 0, 0);
}

void Win32MainWindow::run_on_window_thread(const std::function<void()>& work) {
    if (::GetWindowThreadProcessId(window_, nullptr) == ::GetCurrentThreadId()) {
        work();
        return;
    }
    // Queued before the message is sent, and the window's thread runs the whole queue before
    // it answers: the work is done when SendMessage returns.
    work_.push(work);
    ::SendMessageW(window_, kRunWork, 0, 0);
}

void Win32MainWindow::start_drag() {
    // Posted: the system's move loop must not run inside the web view's message handler.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ReleaseCapture();
    ::PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

std::expected<bool, std::string> Win32MainWindow::is_visible() {
    return ::IsWindowVisible(window_) != FALSE;
}

std::expected<bool, std::string> Win32MainWindow::is_focused() {
    return ::GetForegroundWindow() == window_;
}

std::expected<void, std::string> Win32MainWindow::unminimize() {
    run_on_window_thread([this] {
        if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
    });
    return {};
}

std::expected<void, std::string> Win32MainWindow::show() {
    run_on_window_thread([this] { ::ShowWindow(window_, SW_SHOW); });
    return {};
}

std::expected<void, std::string> Win32MainWindow::hide() {
    run_on_window_thread([this] { ::ShowWindow(window_, SW_HIDE); });
    return {};
}

std::expected<void, std::string> Win32MainWindow::set_focus() {
    run_on_window_thread([this] { bring_to_front(window_); });
    return {};
}

std::expected<void, std::string> Win32MainWindow::set_always_on_top(bool on_top) {
    BOOL done = FALSE;
    run_on_window_thread([this, on_top, &done] {
        done = ::SetWindowPos(window_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                              SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    });
    if (!done) return last_win32_error();
    return {};
}

std::expected<void, std::string> Win32MainWindow::set_zoom(std::int64_t percent) {
    run_on_window_thread([this, percent] {
        zoom_ = static_cast<double>(percent) / 100.0;
        if (content_ != nullptr) content_->set_zoom(zoom_);
        if (::IsZoomed(window_)) return;  // a maximised window keeps its size
        RECT outer{};
        ::GetWindowRect(window_, &outer);
        const POINT centre{(outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2};
        place(window_, zoom_, &centre);
    });
    return {};
}

std::expected<void, std::string> Win32MainWindow::emit(std::string_view event,
                                                       std::string_view payload_json) {
    if (!event_sink_) return std::unexpected("the page is not loaded");
    event_sink_(event, payload_json);
    return {};
}

void Win32MainWindow::fit_content() {
    if (content_ == nullptr) return;
    RECT client{};
    ::GetClientRect(window_, &client);
    // A maximised window has no edge to drag.
    if (!::IsZoomed(window_)) client.top += top_band(::GetDpiForWindow(window_));
    content_->fit(client);
}

LRESULT CALLBACK Win32MainWindow::procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
    auto* self = window_owner<Win32MainWindow>(window, message, lparam);
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    self->window_ = window;
    return self->handle_message(message, wparam, lparam);
}

LRESULT Win32MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kRunWork:
            work_.run_waiting();
            return 0;
        case WM_NCCALCSIZE: {
            if (wparam == FALSE) break;
            // The system's frame stays at the sides and the bottom; the title bar goes: the
            // page draws its own header.
            auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
            const LONG top = sizes->rgrc[0].top;
            ::DefWindowProcW(window_, message, wparam, lparam);
            sizes->rgrc[0].top = top;
            if (::IsZoomed(window_)) sizes->rgrc[0].top += frame_height(::GetDpiForWindow(window_));
            return 0;
        }
        case WM_NCHITTEST: {
            const LRESULT hit = ::DefWindowProcW(window_, message, wparam, lparam);
            if (hit != HTCLIENT) return hit;
            const LRESULT top =
                top_edge_hit(window_, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
            return top != HTNOWHERE ? top : hit;
        }
        case WM_NCACTIVATE:
            // -1: the frame is not repainted, which would draw the title bar over the page.
            return ::DefWindowProcW(window_, message, wparam, -1);
        case WM_GETMINMAXINFO: {
            const RECT work = work_area_of(window_);
            const SIZE least = outer_size(zoomed(kMinWidth, zoom_), zoomed(kMinHeight, zoom_),
                                          ::GetDpiForWindow(window_));
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize =
                POINT{std::min(least.cx, work.right - work.left),
                      std::min(least.cy, work.bottom - work.top)};
            return 0;
        }
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (wparam == SIZE_MINIMIZED) {
                visibility_changed(false);
            } else {
                if (::IsWindowVisible(window_)) visibility_changed(true);
                fit_content();
            }
            return 0;
        case WM_SHOWWINDOW:
            visibility_changed(wparam != FALSE && !::IsIconic(window_));
            break;
        case WM_TIMER:
            if (wparam != kReleaseTimer) break;
            ::KillTimer(window_, kReleaseTimer);
            if (!content_visible_ && content_ != nullptr) content_->let_go();
            return 0;
        case WM_MOVE:
            if (content_ != nullptr) content_->window_moved();
            return 0;
        case WM_SETFOCUS:
            if (content_ != nullptr) content_->take_focus();
            return 0;
        case WM_CLOSE:
            // Alt+F4 and the system's close only hide the window: the program lives on.
            ::ShowWindow(window_, SW_HIDE);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace nimbrel::windows_desktop
