#include "windows/windows_app.h"

#include <windows.h>

#include <objbase.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "build_config.h"
#include "commands/command_interface.h"
#include "commands/command_line.h"
#include "common/messages.h"
#include "platform/win32/wide_text.h"
#include "settings/settings.h"
#include "shell/headless_window.h"
#include "shell/main_window.h"
#include "shell/page_release.h"
#include "shell/startup.h"
#include "windows/command_line_client.h"
#include "windows/console_output.h"
#include "windows/resource_ids.h"
#include "windows/win32_clipboard.h"
#include "windows/win32_hotkeys.h"
#include "windows/win32_input.h"
#include "windows/win32_instance.h"
#include "windows/win32_main_window.h"
#include "windows/win32_system.h"
#include "windows/win32_tray.h"
#include "windows/window_page.h"

namespace nimbrel::windows_desktop {
namespace {

constexpr int kStartupFailed = 1;

// Ends the process at once: the watcher, hotkey and pipe threads are never joined and still
// use what lives on run()'s stack, and every change is already on disk.
[[noreturn]] void end_process(int status) {
    std::_Exit(status);
}

// The language of what the program says before it runs: the one chosen in its settings, or,
// before any was chosen, the one Windows speaks to the user in.
std::string startup_language() {
    Win32SystemServices system;
    if (const auto data = system.data_directory()) {
        if (auto chosen = chosen_language(*data)) return *chosen;
    }
    switch (PRIMARYLANGID(::GetUserDefaultUILanguage())) {
        case LANG_CHINESE:
            return "zh-CN";
        case LANG_GERMAN:
            return "de";
        case LANG_FRENCH:
            return "fr";
        case LANG_SPANISH:
            return "es";
        case LANG_PORTUGUESE:
            return "pt";
        default:
            return "en";
    }
}

// Started from the menu or at login, there is nobody to read a console: the reason is shown
// in a message box too.
[[noreturn]] void stop_startup(std::string_view message) {
    const std::string said = message_in(message, startup_language());
    write_standard(STD_ERROR_HANDLE, said + "\n");
    ::MessageBoxW(nullptr, wide(said).c_str(), L"Nimbrel", MB_OK | MB_ICONERROR);
    end_process(kStartupFailed);
}

}  // namespace

int run(const std::vector<std::string>& arguments) {
    attach_parent_console();
    if (auto answered = answer_command_line(arguments)) return *answered;

    // The guard comes first: a second start must hand over before it creates anything.
    auto instance = WindowsInstance::claim(build::kAppIdentifier);
    if (!instance) stop_startup("Nimbrel 启动失败: " + instance.error());
    if (!instance->is_first()) {
        if (instance->hand_over()) return 0;
        stop_startup("Nimbrel 启动失败: 另一个实例正在运行，但没有应答");
    }

    // The web view calls back on this thread, which must be a single-threaded apartment.
    (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // --headless: everything but the window and its page.
    const bool headless = has_flag(arguments, "--headless");
    std::unique_ptr<Win32MainWindow> main_window;
    HeadlessWindow headless_window;
    if (!headless) {
        auto created = Win32MainWindow::create(
            ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(NIMBREL_ICON)));
        if (!created) stop_startup("Nimbrel 启动失败: " + created.error());
        main_window = std::move(*created);
        main_window->set_release_delay(page_release_delay());
    }
    MainWindow& window = headless ? static_cast<MainWindow&>(headless_window) : *main_window;

    Win32SystemServices system;
    Win32Clipboard clipboard;
    Win32Input input;
    const DWORD main_thread = ::GetCurrentThreadId();
    Application app{Platform{
        .clipboard = clipboard,
        .input = input,
        .window = window,
        .system = system,
        .make_hotkey_registrar = [] { return make_win32_hotkey_registrar(); },
        .exit_app = [main_thread] { ::PostThreadMessageW(main_thread, WM_QUIT, 0, 0); },
    }};
    CommandInterface commands(app);

    const auto listening = instance->listen([&app, &commands](std::vector<std::string> given,
                                                              InstanceReply reply) {
        auto command_line = parse_command_line(given);
        if (!command_line) return show_main_window(app);
        if (!*command_line) return reply({false, command_line->error()});
        serve_command_line(app, commands, **command_line, [reply](const CommandLineAnswer& answer) {
            reply({answer.has_value(), answer ? *answer : answer.error()});
        });
    });
    if (!listening) stop_startup("Nimbrel 启动失败: " + listening.error());

    std::unique_ptr<Win32Tray> tray;
    const ShellHooks shell{
        .create_tray = [&app,
                        &tray](std::string_view language) -> std::expected<void, std::string> {
            auto created = Win32Tray::create(TrayActions{
                                                 .toggle = [&app] { toggle_main_window(app); },
                                                 .quit = [&app] { app.platform.exit_app(); },
                                             },
                                             language);
            if (!created) return std::unexpected(created.error());
            tray = std::move(*created);
            return {};
        },
        .relabel_tray =
            [&tray](std::string_view language) {
                if (tray) tray->set_language(language);
            },
        // A start at login waits in the tray.
        .show_window = !has_flag(arguments, "--hidden")};
    StartedApp started;
    const auto start_up = [&app, &shell, &started] {
        if (auto ready = setup(app, shell, started); !ready) stop_startup(ready.error());
    };

    // With a window, start-up waits for its page to be loading: a web view that cannot start
    // ends the program before the history is opened.
    std::unique_ptr<WindowPage> page;
    if (headless) {
        start_up();
    } else {
        auto user_data = app_folder_in_known_folder(FOLDERID_LocalAppData);
        if (!user_data) stop_startup("Nimbrel 启动失败: " + user_data.error());
        page = std::make_unique<WindowPage>(*main_window, app, commands);
        const auto loading = page->start(*user_data / L"WebView2",
                                         [&start_up](std::expected<void, std::string> ready) {
                                             if (!ready) {
                                                 stop_startup("Nimbrel 启动失败: " + ready.error());
                                             }
                                             start_up();
                                         });
        if (!loading) stop_startup("Nimbrel 启动失败: " + loading.error());
    }

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The process ends without running destructors: the icon is taken down first, or the
    // taskbar keeps a dead one until the pointer passes over it.
    tray.reset();
    end_process(0);
}

}  // namespace nimbrel::windows_desktop
