// Services of the back end for the page: opening links, fetching texts, restarting.
#include <cerrno>

#include "commands/command_interface.h"
#include "commands/download.h"
#include "common/file_io.h"
#include "common/unicode.h"

namespace nimbrel {
namespace {

constexpr std::string_view kFetchFileName = "nimbrel_update_check.json";

// Plain http is accepted here, unlike in fetch_url. Every other scheme, such as "file:", is
// refused before the system is asked to open anything.
CommandResult open_url(CommandContext& context, const CommandArgs& args) {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    if (!url->starts_with("http://") && !url->starts_with("https://")) {
        return std::unexpected(std::string("仅允许打开 http(s) 链接"));
    }
    if (auto opened = context.app.platform.system.open_url(*url); !opened) {
        return std::unexpected(opened.error());
    }
    return std::string(kJsonNull);
}

CommandResult fetch_url(CommandContext& context, const CommandArgs& args) {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    if (!url->starts_with("https://")) return std::unexpected(std::string("仅允许 https 地址"));
    SystemServices& system = context.app.platform.system;
    // The file has a fixed name, so it lives where no other user can plant a link to
    // somewhere else under that name.
    auto directory = system.private_temp_directory();
    if (!directory) return std::unexpected(directory.error());
    const std::filesystem::path file = *directory / kFetchFileName;
    std::error_code ignored;
    // A file from an earlier fetch goes first. The error is ignored because a missing file is the
    // usual case, and a download that fails returns before the read below.
    std::filesystem::remove(file, ignored);
    if (auto downloaded = download_file(system, *url, file); !downloaded) {
        return std::unexpected(downloaded.error());
    }
    auto text = read_whole_file(file);
    if (!text) return std::unexpected(text.error());
    // JSON text must be valid UTF-8, so other bytes are turned away before json_string. EILSEQ
    // supplies the system's own wording for an illegal byte sequence.
    if (!is_valid_utf8(*text)) return std::unexpected(system_error_text(EILSEQ));
    std::filesystem::remove(file, ignored);
    // The body goes back as one JSON string and is not parsed: a body of {"a":1} arrives as
    // "{\"a\":1}", and the caller has to parse it itself.
    return json_string(*text);
}

CommandResult restart_app(CommandContext& context, const CommandArgs&) {
    SystemServices& system = context.app.platform.system;
    auto executable = system.executable_path();
    if (!executable) return std::unexpected(executable.error());
    // The successor is started before this process is told to exit. When it cannot be started, the
    // command returns the error and the present program keeps running, so the user is not left
    // without one.
    if (auto started = system.start_detached(system.delayed_restart(*executable)); !started) {
        return std::unexpected(started.error());
    }
    context.app.platform.exit_app();
    return std::string(kJsonNull);
}

// The names callers use, each with its handler. All handlers share one signature, which is why
// restart_app takes arguments it does not read.
constexpr CommandEntry kUtilityCommands[] = {
    {"open_url", open_url},
    {"fetch_url", fetch_url},
    {"restart_app", restart_app},
};

}  // namespace

std::span<const CommandEntry> utility_commands() {
    return kUtilityCommands;
}

}  // namespace nimbrel
