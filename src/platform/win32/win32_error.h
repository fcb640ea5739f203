#pragma once

#include <windows.h>

#include <expected>
#include <string>

namespace nimbrel {

// The system's own text for a Windows error code (FormatMessageW), in UTF-8, without the
// trailing line break; "Windows error N" when the system has none.
std::string win32_error_text(DWORD code);

// GetLastError() as an error value.
inline std::unexpected<std::string> last_win32_error() {
    return std::unexpected(win32_error_text(::GetLastError()));
}

// A kernel handle closed when it goes out of scope.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr) {
        if (valid()) ::CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace nimbrel
