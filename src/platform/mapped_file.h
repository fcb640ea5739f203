#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace nimbrel {

// A whole file mapped read-only into memory. Reading a large file this way costs no copy and
// no freshly zeroed buffer; the mapping ends with the object.
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedFile& operator=(MappedFile&& other) noexcept {
        if (this != &other) {
            this->~MappedFile();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {data_, size_}; }

  private:
    friend std::expected<MappedFile, std::string> map_file(const std::filesystem::path& path);
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Errors are the system's own descriptions ("No such file or directory", "Is a directory").
std::expected<MappedFile, std::string> map_file(const std::filesystem::path& path);

}  // namespace nimbrel
