/*
 * Declares a SystemServices whose answers are set by the test and whose side effects are kept in
 * lists. A test plants its handler or errors first, runs the code under test against the
 * interface, then compares the recorded requests and URLs with what it expected.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_services.h"

namespace nimbrel {

// System services for tests: fixed directories, and programs that are recorded instead of
// started. What a waited-for program "does" is up to the test's handler.
class MemorySystem final : public SystemServices {
  public:
    using ProgramHandler = std::function<std::expected<int, std::string>(const ProcessRequest&)>;

    explicit MemorySystem(std::filesystem::path root) : root_(std::move(root)) {}

    // Test hooks.
    void on_run(ProgramHandler handler);
    // Each failure stays in force for later calls until it is replaced; an empty text lifts it.
    void fail_open_url(std::string error);
    void fail_start(std::string error);
    void fail_executable_path(std::string error);
    void fail_data_directory(std::string error);
    // These return copies taken under the lock, so a result does not grow with later calls; ask
    // again to see newer entries.
    std::vector<ProcessRequest> runs() const;
    std::vector<ProcessRequest> starts() const;
    std::vector<std::string> opened_urls() const;

    std::expected<std::filesystem::path, std::string> data_directory() override;
    std::expected<std::filesystem::path, std::string> private_temp_directory() override;
    std::expected<std::filesystem::path, std::string> executable_path() override;
    std::expected<int, std::string> run_and_wait(const ProcessRequest& request) override;
    std::expected<void, std::string> start_detached(const ProcessRequest& request) override;
    std::expected<void, std::string> open_url(std::string_view url) override;
    void return_freed_memory() override {}  // nothing to hand back in a test
    ProcessRequest fallback_download(std::string_view url,
                                     const std::filesystem::path& destination) override;
    ProcessRequest delayed_restart(const std::filesystem::path& executable) override;
    std::expected<bool, std::string> starts_at_login() override;
    std::expected<void, std::string> set_start_at_login(bool on) override;

  private:
    // Const after construction, which is why private_temp_directory can read it without taking the
    // mutex.
    const std::filesystem::path root_;
    // Mutable so that the const getters can lock it. It guards the fields below.
    mutable std::mutex mutex_;
    ProgramHandler handler_;
    std::string open_url_error_, start_error_, executable_error_, data_directory_error_;
    // Requests in call order: runs_ holds those waited for, whatever their outcome, and starts_
    // only the detached ones that were accepted.
    std::vector<ProcessRequest> runs_, starts_;
    std::vector<std::string> opened_urls_;
    bool starts_at_login_ = false;
};

}  // namespace nimbrel
