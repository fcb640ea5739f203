/*
 * Gives the tests a scratch directory that lives as long as its object, a clock they step by hand,
 * and helpers for whole files. The two file helpers never report a failure to their caller: a
 * failed read comes back as a marked text and a failed write is dropped, so a test notices either
 * by what it compares afterwards.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "common/file_io.h"

namespace nimbrel::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("nimbrel-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        // Deleting entries needs write and search permission on the directory, which a test may
        // have taken away, so the owner's rights are added back first. The error_code overloads
        // keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A clock the test moves by hand.
struct FakeClock {
    std::atomic<std::int64_t> now{1'700'000'000'000};
    std::int64_t tick(std::int64_t by = 1000) { return now += by; }
    auto function() {
        // The closure holds this clock's address, so the clock must outlive whatever was given the
        // function.
        return [this] { return now.load(); };
    }
};

inline std::string read_text(const std::filesystem::path& path) {
    auto text = read_whole_file(path);
    return text ? *text : std::string("<unreadable: ") + text.error() + ">";
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    (void)write_whole_file(path, text);
}

}  // namespace nimbrel::testing
