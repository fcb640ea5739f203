#include "linux_window/desktop_app.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"
#include "commands/command_interface.h"
#include "commands/command_line.h"
#include "linux/app_icon.h"
#include "linux_window/gtk_main_window.h"
#include "linux_window/gtk_without_gl.h"
#include "linux/linux_system.h"
#include "linux/main_loop.h"
#include "linux_window/page_bridge.h"
#include "linux/single_instance.h"
#include "linux_window/tray.h"
#include "linux/x11_clipboard.h"
#include "linux/x11_hotkeys.h"
#include "linux/x11_input.h"
#include "shell/headless_window.h"
#include "shell/main_window.h"
#include "shell/page_release.h"
#include "shell/startup.h"

namespace nimbrel::linux_desktop {
namespace {

constexpr int kStartupFailed = 1;

// What the user can do about a display that cannot be opened: Nimbrel needs X11.
std::string no_display_hint() {
    const char* display = std::getenv("DISPLAY");
    std::string hint =
        "Nimbrel needs an X11 display: start it in an X11 session, or in a Wayland "
        "session with XWayland. ";
    if (display == nullptr || display[0] == '\0') return hint + "DISPLAY is not set.";
    return hint + "DISPLAY=" + display + " cannot be opened.";
}
constexpr int kWindowIconSize = 128;

bool has_flag(int argc, char** argv, std::string_view flag) {
    for (int i = 1; i < argc; ++i) {
        if (flag == argv[i]) return true;
    }
    return false;
}

// Ends the process at once: the watcher and hotkey threads are never joined and still use
// what lives on run()'s stack, and every change is already on disk.
[[noreturn]] void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// A program started from the menu or at login has no terminal to read: when a display is
// there, the reason is also shown in a message box, and the program ends once it is closed.
void show_startup_failure(std::string_view message) {
    if (gtk_init_check(nullptr, nullptr) == FALSE) return;
    const std::string text(message);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Nimbrel");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

[[noreturn]] void stop_startup(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    show_startup_failure(message);
    end_process(kStartupFailed);
}

gboolean quit_main_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// What the start-up step works on; it lives on run()'s stack for the rest of the process.
struct StartupContext {
    Application& app;
    StartedApp& started;
    TrayIconHandle& tray;
    bool hidden;  // --hidden: a start at login, in the tray only
};

gboolean start_up(gpointer data) {
    auto& context = *static_cast<StartupContext*>(data);
    Application& app = context.app;
    const ShellHooks shell{
        .create_tray = [&](std::string_view language) -> std::expected<void, std::string> {
            auto made = create_tray(
                TrayActions{
                    .toggle_window = [&app] { toggle_main_window(app); },
                    .quit = app.platform.exit_app,
                },
                language);
            if (!made) return std::unexpected(made.error());
            context.tray = std::move(*made);
            return {};
        },
        .relabel_tray =
            [&tray = context.tray](std::string_view language) {
                run_on_main([&tray, language = std::string(language)] {
                    if (tray) relabel_tray(*tray, language);
                });
            },
        .show_window = !context.hidden,
        .say =
            [](std::string_view news) {
                std::fprintf(stderr, "%.*s\n", static_cast<int>(news.size()), news.data());
            },
    };
    if (auto ready = setup(app, shell, context.started); !ready) stop_startup(ready.error());
    return G_SOURCE_REMOVE;
}

// `nimbrel list`, `nimbrel toggle` and the others: asks the running instance and prints its
// answer. Only `list` reads the history itself when no instance runs.
int run_command_line(const std::vector<std::string>& arguments, const CommandLineRequest& request) {
    LinuxSystemServices system;
    const CommandLineAnswer answer = settle_command_line(
        ask_running_instance(build::kAppIdentifier, arguments), request, system);
    if (!answer) {
        const std::string said = command_line_error(answer.error(), system);
        std::fprintf(stderr, "%s\n", said.c_str());
        return 1;
    }
    std::fputs(answer->c_str(), stdout);
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    // Answered here and now: these never start the program nor reach a running one.
    if (has_flag(argc, argv, "--help") || has_flag(argc, argv, "-h")) {
        std::fwrite(kCommandLineUsage.data(), 1, kCommandLineUsage.size(), stdout);
        return 0;
    }
    if (has_flag(argc, argv, "--version")) {
        std::printf("Nimbrel %.*s\n", static_cast<int>(build::kVersion.size()),
                    build::kVersion.data());
        return 0;
    }

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto command_line = parse_command_line(arguments)) {
        if (!*command_line) {
            LinuxSystemServices system;
            const std::string said = command_line_error(command_line->error(), system);
            std::fprintf(stderr, "nimbrel: %s\n", said.c_str());
            return 1;
        }
        return run_command_line(arguments, **command_line);
    }

    // The hotkey thread and the paste keystroke talk to X on their own connections.
    XInitThreads();
    // Global hotkeys, focus and injected keys are X11 services.
    gdk_set_allowed_backends("x11");

    // The guard comes first: a second start must hand over before it creates anything.
    Application* app_handle = nullptr;
    CommandInterface* commands_handle = nullptr;
    auto guard = claim_single_instance(
        build::kAppIdentifier, arguments,
        [&app_handle, &commands_handle](const SecondStart& start, InstanceReply reply) {
            if (app_handle == nullptr || commands_handle == nullptr) {
                return reply.send(false, "Nimbrel is still starting");
            }
            auto command_line = parse_command_line(start.arguments);
            if (!command_line) return show_main_window(*app_handle);
            if (!*command_line) return reply.send(false, command_line->error());
            serve_command_line(*app_handle, *commands_handle, **command_line,
                               [reply](const CommandLineAnswer& answer) {
                                   reply.send(answer.has_value(),
                                              answer ? *answer : answer.error());
                               });
        });
    if (!guard) stop_startup("Nimbrel 启动失败: " + guard.error());
    if (guard->role() == InstanceRole::handed_over) return 0;

    if (!init_gtk_without_gl(&argc, &argv)) {
        stop_startup("Nimbrel 启动失败: 无法连接图形显示（DISPLAY）\n" + no_display_hint());
    }

    LinuxSystemServices system;
    X11ClipboardAccess clipboard(gdk_display_get_name(gdk_display_get_default()));
    X11Input input({}, [&clipboard] { clipboard.offer_last_write_as_primary(); });
    const bool automation = has_flag(argc, argv, "--automation");
    // --headless: everything but the window and its page (no web process at all).
    const bool headless = has_flag(argc, argv, "--headless");

    std::unique_ptr<PageBridge> page;
    std::unique_ptr<GtkMainWindow> gtk_window;
    HeadlessWindow headless_window;
    if (!headless) {
        page = std::make_unique<PageBridge>(automation, page_release_delay());
        GdkPixbuf* icon = load_app_icon(kWindowIconSize);
        gtk_window = std::make_unique<GtkMainWindow>(*page, icon);
        if (icon != nullptr) g_object_unref(icon);
    }
    MainWindow& window = headless ? static_cast<MainWindow&>(headless_window) : *gtk_window;

    Application app{Platform{
        .clipboard = clipboard,
        .input = input,
        .window = window,
        .system = system,
        .make_hotkey_registrar = [] { return make_x11_hotkey_registrar(); },
        .exit_app = [] { g_idle_add(&quit_main_loop, nullptr); },
    }};
    CommandInterface commands(app);
    if (page) {
        page->connect(app, commands,
                      PageWindowOperations{
                          .hide_window = [&gtk_window] { (void)gtk_window->hide(); },
                          .start_drag = [&gtk_window] { gtk_window->start_drag(); },
                          .page_ready = [&gtk_window] { gtk_window->page_ready(); },
                      });
        page->load_page();
    }
    app_handle = &app;
    commands_handle = &commands;

    // Start-up runs once the loop is ready, as its first piece of work.
    StartedApp started;
    TrayIconHandle tray;
    StartupContext startup{app, started, tray, has_flag(argc, argv, "--hidden")};
    g_idle_add(&start_up, &startup);

    gtk_main();
    // The tray goes before the process ends, so that its last answers (to the menu's quit
    // entry) reach the panel.
    tray.reset();
    end_process(0);
}

}  // namespace nimbrel::linux_desktop
