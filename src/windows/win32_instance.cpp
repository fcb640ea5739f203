#include "windows/win32_instance.h"

#include <sddl.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/win32/wide_text.h"

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

constexpr UINT kRunPosted = WM_APP + 2;
constexpr DWORD kPipeBuffer = 64 << 10;
// A command (a paste, a clear of a large history) may take a while; an instance that gives
// no answer at all is not waited on for ever.
constexpr auto kLongestAnswerWait = 120s;

std::string encode_arguments(const std::vector<std::string>& arguments) {
    return nlohmann::json(arguments).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> decode_arguments(std::string_view text) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<std::string> arguments;
    for (const auto& item : parsed) {
        if (!item.is_string()) return std::nullopt;
        arguments.push_back(item.get<std::string>());
    }
    return arguments;
}

// The current user's security identifier as text ("S-1-5-21-…").
std::expected<std::wstring, std::string> user_sid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return last_win32_error();
    const UniqueHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return last_win32_error();
    }
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return last_win32_error();
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// The pipe's name carries the user's identifier, so that two users of one machine never
// meet; its access list lets only that user open it.
std::expected<std::wstring, std::string> pipe_name(std::wstring_view identifier) {
    const auto sid = user_sid();
    if (!sid) return std::unexpected(sid.error());
    return L"\\\\.\\pipe\\" + std::wstring(identifier) + L"-" + *sid + L"-cmd";
}

// One whole message from a message-mode pipe.
std::optional<std::string> read_message(HANDLE pipe) {
    std::string message;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        const BOOL done = ::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
        message.append(buffer, got);
        if (done) return message;
        if (::GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    }
}

bool write_message(HANDLE pipe, std::string_view message) {
    DWORD written = 0;
    return ::WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written,
                       nullptr) &&
           written == message.size();
}

LRESULT CALLBACK instance_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COPYDATA: {
            const auto* handler =
                reinterpret_cast<SecondStartHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
            if (handler == nullptr || data == nullptr) return FALSE;
            auto arguments = decode_arguments(
                std::string_view(static_cast<const char*>(data->lpData), data->cbData));
            if (!arguments) return FALSE;
            (*handler)(std::move(*arguments), [](InstanceAnswer) {});
            return TRUE;
        }
        case kRunPosted: {
            const std::unique_ptr<std::function<void()>> work(
                reinterpret_cast<std::function<void()>*>(l));
            (*work)();
            return 0;
        }
        default:
            return ::DefWindowProcW(window, message, w, l);
    }
}

std::wstring window_class(std::wstring_view identifier) {
    return std::wstring(identifier) + L"-siw";
}

void post_to(HWND window, std::function<void()> work) {
    auto* posted = new std::function<void()>(std::move(work));
    if (!::PostMessageW(window, kRunPosted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

// Answers one caller of the pipe: its arguments go to the handler on the loop's thread, and
// its answer back once the handler gives it.
void answer_caller(UniqueHandle pipe, HWND window, SecondStartHandler* handler) {
    const auto message = read_message(pipe.get());
    auto arguments = message ? decode_arguments(*message) : std::nullopt;
    InstanceAnswer answer{false, "the request could not be read"};
    if (arguments) {
        auto promise = std::make_shared<std::promise<InstanceAnswer>>();
        auto once = std::make_shared<std::once_flag>();
        auto answered = promise->get_future();
        post_to(window, [handler, arguments = std::move(*arguments), promise, once]() mutable {
            (*handler)(std::move(arguments), [promise, once](InstanceAnswer reply) {
                std::call_once(*once, [&] { promise->set_value(std::move(reply)); });
            });
        });
        answer = answered.wait_for(kLongestAnswerWait) == std::future_status::ready
                     ? answered.get()
                     : InstanceAnswer{false, "Nimbrel did not answer"};
    }
    const nlohmann::json reply = {{"ok", answer.ok}, {"text", answer.text}};
    write_message(pipe.get(), reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    ::FlushFileBuffers(pipe.get());
    ::DisconnectNamedPipe(pipe.get());
}

void serve_pipe(std::wstring name, std::wstring sid, HWND window, SecondStartHandler* handler) {
    // Full access for this user alone; nobody else may even open the pipe.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            (L"D:P(A;;GA;;;" + sid + L")").c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return;
    }
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    bool first = true;
    for (;;) {
        UniqueHandle pipe(::CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &security));
        if (!pipe.valid()) return;  // another process holds the name
        first = false;
        if (!::ConnectNamedPipe(pipe.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
            continue;
        }
        // Each caller on a thread of its own: one slow command does not hold the others up.
        std::thread(answer_caller, std::move(pipe), window, handler).detach();
    }
}

}  // namespace

WindowsInstance::WindowsInstance(std::wstring identifier, UniqueHandle mutex, bool first)
    : identifier_(std::move(identifier)), mutex_(std::move(mutex)), first_(first) {}

WindowsInstance::WindowsInstance(WindowsInstance&& other) noexcept
    : identifier_(std::move(other.identifier_)),
      mutex_(std::move(other.mutex_)),
      first_(other.first_),
      window_(std::exchange(other.window_, nullptr)),
      handler_(std::exchange(other.handler_, nullptr)) {}

WindowsInstance::~WindowsInstance() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    // The handler is not freed: the pipe's threads may still hold it while the process ends.
}

std::expected<WindowsInstance, std::string> WindowsInstance::claim(std::string_view identifier) {
    const std::wstring name = wide(identifier);
    UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, (name + L"-sim").c_str()));
    if (!mutex.valid()) return last_win32_error();
    const bool first = ::GetLastError() != ERROR_ALREADY_EXISTS;
    return WindowsInstance(name, std::move(mutex), first);
}

bool WindowsInstance::hand_over(const std::vector<std::string>& arguments) const {
    const std::string message = encode_arguments(arguments);
    // The first instance may still be starting: its window comes a moment after its mutex.
    for (int attempt = 0; attempt < 50; ++attempt) {
        HWND window =
            ::FindWindowExW(HWND_MESSAGE, nullptr, window_class(identifier_).c_str(), nullptr);
        if (window != nullptr) {
            COPYDATASTRUCT data{};
            data.dwData = 1;
            data.cbData = static_cast<DWORD>(message.size());
            data.lpData = const_cast<char*>(message.data());
            DWORD_PTR result = 0;
            return ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                         SMTO_ABORTIFHUNG, 5000, &result) != 0 &&
                   result == TRUE;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::expected<void, std::string> WindowsInstance::listen(SecondStartHandler handler) {
    const std::wstring class_name = window_class(identifier_);
    WNDCLASSEXW window_class_info{};
    window_class_info.cbSize = sizeof window_class_info;
    window_class_info.lpfnWndProc = instance_window_procedure;
    window_class_info.hInstance = ::GetModuleHandleW(nullptr);
    window_class_info.lpszClassName = class_name.c_str();
    if (!::RegisterClassExW(&window_class_info)) return last_win32_error();
    window_ = ::CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class_info.hInstance, nullptr);
    if (window_ == nullptr) return last_win32_error();
    handler_ = new SecondStartHandler(std::move(handler));
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler_));
    const auto name = pipe_name(identifier_);
    if (!name) return std::unexpected(name.error());
    std::thread(serve_pipe, *name, *user_sid(), window_, handler_).detach();
    return {};
}

void WindowsInstance::post(std::function<void()> work) const {
    post_to(window_, std::move(work));
}

std::optional<InstanceAnswer> ask_running_instance(std::string_view identifier,
                                                   const std::vector<std::string>& arguments) {
    const auto name = pipe_name(wide(identifier));
    if (!name) return std::nullopt;
    UniqueHandle pipe;
    for (int attempt = 0; attempt < 3 && !pipe.valid(); ++attempt) {
        pipe.reset(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
        if (pipe.valid()) break;
        if (::GetLastError() != ERROR_PIPE_BUSY) return std::nullopt;
        ::WaitNamedPipeW(name->c_str(), 5000);
    }
    if (!pipe.valid()) return std::nullopt;
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);
    if (!write_message(pipe.get(), encode_arguments(arguments))) return std::nullopt;
    const auto message = read_message(pipe.get());
    if (!message) return InstanceAnswer{false, "Nimbrel did not answer"};
    const auto parsed = nlohmann::json::parse(*message, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("ok") || !parsed["ok"].is_boolean() ||
        !parsed.contains("text") || !parsed["text"].is_string()) {
        return InstanceAnswer{false, "Nimbrel's answer could not be read"};
    }
    return InstanceAnswer{parsed["ok"].get<bool>(), parsed["text"].get<std::string>()};
}

}  // namespace nimbrel::windows_desktop
