#include "windows/win32_instance.h"

#include <sddl.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <system_error>
#include <thread>

#include "platform/win32/process_token.h"
#include "platform/win32/wide_text.h"
#include "windows/window_work.h"

namespace nimbrel::windows_desktop {

// Runs what waits in the instance's work queue; its parameters are not used.
constexpr UINT kRunPosted = WM_APP + 2;

// The first instance's side: its message-only window, what later starts reach, and the work
// other threads hand to the loop's thread. Lives until the process ends: the pipe's threads
// may hold it.
struct InstanceListener {
    HWND window = nullptr;
    SecondStartHandler handler;
    WindowWork work;

    void post(std::function<void()> posted) {
        work.push(std::move(posted));
        ::PostMessageW(window, kRunPosted, 0, 0);
    }
};

namespace {

using namespace std::chrono_literals;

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

// The security identifier of the user a process runs as, as text ("S-1-5-21-…").
std::expected<std::wstring, std::string> process_user_sid(HANDLE process) {
    const auto user = process_token_information(process, TokenUser);
    if (!user) return std::unexpected(user.error());
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid,
                                  &text)) {
        return last_win32_error();
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

std::expected<std::wstring, std::string> user_sid() {
    return process_user_sid(::GetCurrentProcess());
}

// Whether the process `pid` runs as this user: a server of another user could have taken the
// pipe's name before the program started.
bool runs_as_this_user(DWORD pid) {
    const UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) return false;
    const auto theirs = process_user_sid(process.get());
    const auto ours = user_sid();
    return theirs && ours && *theirs == *ours;
}

// Lets the running instance take the foreground, which Windows grants only to the program
// the user works with: a second start or `nimbrel show` brings the window to the front.
void allow_to_come_forward(DWORD pid) {
    if (pid != 0) ::AllowSetForegroundWindow(pid);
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
    auto* listener =
        reinterpret_cast<InstanceListener*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_COPYDATA:
            // Any program on the desktop can send this: it only ever brings the window up, as
            // a plain second start asks. Commands come through the pipe, which checks its
            // caller; what the message carries is not read.
            if (listener == nullptr) return FALSE;
            listener->handler({}, [](InstanceAnswer) {});
            return TRUE;
        case kRunPosted:
            if (listener != nullptr) listener->work.run_waiting();
            return 0;
        default:
            return ::DefWindowProcW(window, message, w, l);
    }
}

std::wstring window_class(std::wstring_view identifier) {
    return std::wstring(identifier) + L"-siw";
}

// The pipe is for command lines of this user, but a program that opens it must not be able
// to hold the program's threads or memory: a request is a few arguments, sent at once.
constexpr std::size_t kMaxRequestBytes = 64 << 10;
constexpr auto kRequestTime = 2s;
constexpr auto kAnswerTime = 5s;
constexpr std::ptrdiff_t kMostCallers = 8;
using CallerSlots = std::counting_semaphore<kMostCallers>;

// One overlapped read or write on the server's pipe, given up (cancelled) after `longest`.
struct PipeIo {
    enum class Result { done, more, failed } result = Result::failed;
    DWORD bytes = 0;
};

PipeIo pipe_io(HANDLE pipe, bool reading, void* buffer, DWORD size,
               std::chrono::milliseconds longest) {
    const UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return {};
    OVERLAPPED pending{};
    pending.hEvent = event.get();
    const BOOL started = reading ? ::ReadFile(pipe, buffer, size, nullptr, &pending)
                                 : ::WriteFile(pipe, buffer, size, nullptr, &pending);
    const DWORD start_error = started ? ERROR_SUCCESS : ::GetLastError();
    if (!started && start_error != ERROR_IO_PENDING && start_error != ERROR_MORE_DATA) return {};
    PipeIo io;
    if (start_error == ERROR_IO_PENDING &&
        ::WaitForSingleObject(event.get(), static_cast<DWORD>(longest.count())) != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &pending);
        ::GetOverlappedResult(pipe, &pending, &io.bytes, TRUE);  // the cancel has landed
        return {};
    }
    if (::GetOverlappedResult(pipe, &pending, &io.bytes, TRUE)) {
        io.result = PipeIo::Result::done;
    } else if (::GetLastError() == ERROR_MORE_DATA) {
        io.result = PipeIo::Result::more;
    }
    return io;
}

// The caller's one message, when it comes whole within kRequestTime and kMaxRequestBytes.
std::optional<std::string> read_request(HANDLE pipe) {
    const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
    std::string message;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        const PipeIo io = pipe_io(pipe, true, buffer, sizeof buffer, left);
        message.append(buffer, io.bytes);
        if (message.size() > kMaxRequestBytes) return std::nullopt;
        if (io.result == PipeIo::Result::done) return message;
        if (io.result == PipeIo::Result::failed) return std::nullopt;
    }
}

// Waits for the next caller on `pipe`; false when the connection failed.
bool connect_caller(HANDLE pipe) {
    const UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return false;
    OVERLAPPED pending{};
    pending.hEvent = event.get();
    if (::ConnectNamedPipe(pipe, &pending)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return true;
    DWORD unused = 0;
    return error == ERROR_IO_PENDING && ::GetOverlappedResult(pipe, &pending, &unused, TRUE);
}

// Answers one caller of the pipe: its arguments go to the handler on the loop's thread, and
// its answer back once the handler gives it. Holds one of the callers' slots until it ends.
void answer_caller(UniqueHandle pipe, InstanceListener* listener,
                   std::shared_ptr<CallerSlots> slots) {
    const auto message = read_request(pipe.get());
    auto arguments = message ? decode_arguments(*message) : std::nullopt;
    InstanceAnswer answer{false, "the request could not be read"};
    if (arguments) {
        auto promise = std::make_shared<std::promise<InstanceAnswer>>();
        auto once = std::make_shared<std::once_flag>();
        auto answered = promise->get_future();
        listener->post([listener, arguments = std::move(*arguments), promise, once]() mutable {
            listener->handler(std::move(arguments), [promise, once](InstanceAnswer reply) {
                std::call_once(*once, [&] { promise->set_value(std::move(reply)); });
            });
        });
        answer = answered.wait_for(kLongestAnswerWait) == std::future_status::ready
                     ? answered.get()
                     : InstanceAnswer{false, "Nimbrel did not answer"};
    }
    std::string reply = nlohmann::json{{"ok", answer.ok}, {"text", answer.text}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)pipe_io(pipe.get(), false, reply.data(), static_cast<DWORD>(reply.size()),
                  std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerTime));
    ::DisconnectNamedPipe(pipe.get());
    slots->release();
}

// One instance of the command pipe; the first one fails when another process holds the name.
// Full access for this user alone: nobody else may even open the pipe.
std::expected<UniqueHandle, std::string> make_pipe_instance(const std::wstring& name, bool first) {
    const auto sid = user_sid();
    if (!sid) return std::unexpected(sid.error());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            (L"D:P(A;;GA;;;" + *sid + L")").c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return last_win32_error();
    }
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    UniqueHandle pipe(::CreateNamedPipeW(
        name.c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, &security));
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (!pipe.valid()) return std::unexpected(win32_error_text(error));
    return pipe;
}

// Serves the pipe, from the instance listen() made on, for the rest of the process.
void serve_pipe(UniqueHandle pipe, std::wstring name, InstanceListener* listener) {
    // Shared with the callers' threads, which may outlive this one.
    const auto slots = std::make_shared<CallerSlots>(kMostCallers);
    for (;;) {
        // A caller at most per slot: further ones wait in the system's queue until one ends.
        slots->acquire();
        if (!pipe.valid()) {
            auto made = make_pipe_instance(name, false);
            if (!made) return;
            pipe = std::move(*made);
        }
        if (!connect_caller(pipe.get())) {
            pipe = UniqueHandle();  // a new instance for the next caller
            slots->release();
            continue;
        }
        // Each caller on a thread of its own: one slow command does not hold the others up.
        try {
            std::thread(answer_caller, std::move(pipe), listener, slots).detach();
        } catch (const std::system_error&) {
            slots->release();  // the pipe closes with its handle; the caller hears nothing
        }
    }
}

}  // namespace

// The user's identifier in the name keeps two users of one machine apart; the pipe's access
// list lets only that user open it.
std::expected<std::wstring, std::string> command_pipe_name(std::string_view identifier) {
    const auto sid = user_sid();
    if (!sid) return std::unexpected(sid.error());
    return L"\\\\.\\pipe\\" + wide(identifier) + L"-" + *sid + L"-cmd";
}

WindowsInstance::WindowsInstance(std::wstring identifier, UniqueHandle mutex, bool first)
    : identifier_(std::move(identifier)), mutex_(std::move(mutex)), first_(first) {}

WindowsInstance::WindowsInstance(WindowsInstance&& other) noexcept
    : identifier_(std::move(other.identifier_)),
      mutex_(std::move(other.mutex_)),
      first_(other.first_),
      window_(std::exchange(other.window_, nullptr)),
      listener_(std::exchange(other.listener_, nullptr)) {}

WindowsInstance::~WindowsInstance() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    // The listener is not freed: the pipe's threads may still hold it while the process ends.
}

std::expected<WindowsInstance, std::string> WindowsInstance::claim(std::string_view identifier) {
    const std::wstring name = wide(identifier);
    UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, (name + L"-sim").c_str()));
    if (!mutex.valid()) return last_win32_error();
    const bool first = ::GetLastError() != ERROR_ALREADY_EXISTS;
    return WindowsInstance(name, std::move(mutex), first);
}

bool WindowsInstance::hand_over() const {
    // The first instance may still be starting: its window comes a moment after its mutex.
    for (int attempt = 0; attempt < 50; ++attempt) {
        HWND window =
            ::FindWindowExW(HWND_MESSAGE, nullptr, window_class(identifier_).c_str(), nullptr);
        if (window != nullptr) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            allow_to_come_forward(pid);
            COPYDATASTRUCT data{};
            data.dwData = 1;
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
    listener_ = new InstanceListener{window_, std::move(handler), {}};
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(listener_));
    const auto name = command_pipe_name(narrow(identifier_));
    if (!name) return std::unexpected(name.error());
    // Made here, so that a name another program holds is said now, not found out by the first
    // command line.
    auto first = make_pipe_instance(*name, true);
    if (!first) return std::unexpected("the command pipe cannot be made: " + first.error());
    std::thread(serve_pipe, std::move(*first), *name, listener_).detach();
    return {};
}

void WindowsInstance::post(std::function<void()> work) const {
    if (listener_ != nullptr) listener_->post(std::move(work));
}

std::optional<InstanceAnswer> ask_running_instance(std::string_view identifier,
                                                   const std::vector<std::string>& arguments) {
    const auto name = command_pipe_name(identifier);
    if (!name) return std::nullopt;
    UniqueHandle pipe;
    for (int attempt = 0; attempt < 3 && !pipe.valid(); ++attempt) {
        // Identification only: the server may learn who asks, never act as this user.
        pipe.reset(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                 nullptr));
        if (pipe.valid()) break;
        if (::GetLastError() != ERROR_PIPE_BUSY) return std::nullopt;
        ::WaitNamedPipeW(name->c_str(), 5000);
    }
    if (!pipe.valid()) return std::nullopt;
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !runs_as_this_user(server)) {
        return InstanceAnswer{false, "the command pipe is served by another user's program"};
    }
    allow_to_come_forward(server);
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
