/*
 * Stands in for the operating system with in-memory state: setters plant a handler or an error
 * text, the service calls consult them, and getters hand back what was recorded. A planted error
 * is checked before anything is recorded, so a refused start or URL leaves no trace in the lists.
 * State that can change is read and written under one mutex, so a test may inspect it while other
 * threads use the services.
 */
#include "memory/memory_system.h"

namespace nimbrel {

void MemorySystem::on_run(ProgramHandler handler) {
    const std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void MemorySystem::fail_open_url(std::string error) {
    const std::lock_guard lock(mutex_);
    open_url_error_ = std::move(error);
}

void MemorySystem::fail_start(std::string error) {
    const std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
}

void MemorySystem::fail_executable_path(std::string error) {
    const std::lock_guard lock(mutex_);
    executable_error_ = std::move(error);
}

void MemorySystem::fail_data_directory(std::string error) {
    const std::lock_guard lock(mutex_);
    data_directory_error_ = std::move(error);
}

std::vector<ProcessRequest> MemorySystem::runs() const {
    const std::lock_guard lock(mutex_);
    return runs_;
}

std::vector<ProcessRequest> MemorySystem::starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
}

std::vector<std::string> MemorySystem::opened_urls() const {
    const std::lock_guard lock(mutex_);
    return opened_urls_;
}

std::expected<std::filesystem::path, std::string> MemorySystem::data_directory() {
    const std::lock_guard lock(mutex_);
    // An empty text means no planted failure, so passing "" to fail_data_directory makes this
    // succeed again. The path is only composed; unlike private_temp_directory, nothing is created
    // on disk.
    if (!data_directory_error_.empty()) return std::unexpected(data_directory_error_);
    return root_ / "data";
}

std::expected<std::filesystem::path, std::string> MemorySystem::private_temp_directory() {
    std::error_code error;
    std::filesystem::create_directories(root_ / "tmp", error);
    if (error) return std::unexpected(error.message());
    return root_ / "tmp";
}

std::expected<std::filesystem::path, std::string> MemorySystem::executable_path() {
    const std::lock_guard lock(mutex_);
    if (!executable_error_.empty()) return std::unexpected(executable_error_);
    return root_ / "bin" / "nimbrel";
}

std::expected<int, std::string> MemorySystem::run_and_wait(const ProcessRequest& request) {
    // The handler is copied under the lock and called after its release. It may then call back
    // into this object, for example runs(), which would deadlock on the non-recursive mutex if it
    // were still held.
    ProgramHandler handler;
    {
        const std::lock_guard lock(mutex_);
        // Recorded before the handler is looked at, so a run that fails for want of one still
        // shows up in runs().
        runs_.push_back(request);
        handler = handler_;
    }
    if (!handler) return std::unexpected(std::string("No such file or directory"));
    return handler(request);
}

std::expected<void, std::string> MemorySystem::start_detached(const ProcessRequest& request) {
    const std::lock_guard lock(mutex_);
    if (!start_error_.empty()) return std::unexpected(start_error_);
    starts_.push_back(request);
    return {};
}

std::expected<void, std::string> MemorySystem::open_url(std::string_view url) {
    const std::lock_guard lock(mutex_);
    if (!open_url_error_.empty()) return std::unexpected(open_url_error_);
    opened_urls_.emplace_back(url);
    return {};
}

ProcessRequest MemorySystem::fallback_download(std::string_view url,
                                               const std::filesystem::path& destination) {
    // Only builds the request; it is recorded once a caller passes it to run_and_wait or
    // start_detached. The destination must directly follow -O, which takes it as its value.
    return {"wget", {"-q", "-O", destination.string(), std::string(url)}};
}

ProcessRequest MemorySystem::delayed_restart(const std::filesystem::path& executable) {
    // With -c, sh assigns the first argument after the command text to $0, so the path never
    // becomes script text. The quotes keep "/opt/my app/x" one word, and exec replaces the shell
    // with the program.
    return {"/bin/sh", {"-c", "sleep 2; exec \"$0\"", executable.string()}};
}

std::expected<bool, std::string> MemorySystem::starts_at_login() {
    const std::lock_guard lock(mutex_);
    return starts_at_login_;
}

std::expected<void, std::string> MemorySystem::set_start_at_login(bool on) {
    const std::lock_guard lock(mutex_);
    starts_at_login_ = on;
    return {};
}

}  // namespace nimbrel
