/*
 * Builds the running application in one fixed order, from stored data through hotkeys and shared
 * state to the tray, the watcher and the window. Each object is moved into `started` as soon as it
 * exists, because callbacks and threads set up later refer to it. The first error that start-up
 * cannot do without is returned at once, and the steps already done are not undone. Troubles the
 * user can live with, such as a damaged file or a hotkey already taken, are only reported.
 */
#include "shell/startup.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "clipboard/watcher.h"
#include "hotkeys/hotkey_thread.h"
#include "shell/hotkey_actions.h"
#include "shell/main_window.h"
#include "store/kinds.h"
#include "update/leftovers.h"

namespace nimbrel {

namespace {

// Damage found at opening is said at once; failing saves as they start and end, and the page
// hears then that its notices (get_notices) changed.
void tell_of_files(const std::function<void(std::string_view)>& say, MainWindow& window,
                   HistoryStore& store, const SettingsHolder& settings) {
    // The listener owns copies of `say` and the file name but only refers to the window, so the
    // window must outlive the store's use of it. It is registered even when `say` is empty, since
    // the page is told either way.
    store.on_save_state([say, &window, file = store.store_file().string()](
                            const std::optional<std::string>& error) {
        (void)window.emit("nimbrel:notices", "null");
        if (!say) return;
        if (error) {
            say("Nimbrel: the history cannot be saved to " + file + ": " + *error +
                ". New entries live in memory until a save works; it is tried again.");
        } else {
            say("Nimbrel: the history is saved again to " + file + ".");
        }
    });
    if (!say) return;
    const auto kept = [](const std::filesystem::path& file) {
        return " The file is kept: it is renamed " + file.filename().string() +
               ".bad (or a numbered copy) beside it at the first save.";
    };
    if (store.started_from_damaged_file()) {
        say("Nimbrel: " + store.store_file().string() +
            " could not be read; the history started empty." + kept(store.store_file()));
    }
    if (settings.started_from_damaged_file()) {
        say("Nimbrel: " + settings.path().string() +
            " could not be read; the default settings are in force." + kept(settings.path()));
    }
}

// A hotkey another program holds does nothing: said once, as the page shows it too.
void tell_of_hotkeys(const std::function<void(std::string_view)>& say,
                     const HotkeyRequestChannel& requests) {
    if (!say) return;
    for (const auto& [name, target] :
         {std::pair{"main", HotkeyTarget::main}, {"quick paste", HotkeyTarget::quick_paste}}) {
        // No value means nothing to report for this hotkey; the two are checked separately, so
        // either, both or neither can be named.
        if (const auto problem = requests.problem(target)) {
            say("Nimbrel: the " + std::string(name) + " hotkey is not active: " + *problem);
        }
    }
}

}  // namespace

std::expected<void, std::string> setup(Application& app, const ShellHooks& shell,
                                       StartedApp& started) {
    Platform& platform = app.platform;

    remove_update_leftovers(platform.system);

    auto data_dir = platform.system.data_directory();
    if (!data_dir) return std::unexpected(std::string("无法定位应用数据目录"));

    auto store = open_store(*data_dir);
    if (!store) return std::unexpected(store.error());
    started.store = std::move(*store);

    auto settings = load_settings(*data_dir);
    if (!settings) return std::unexpected(settings.error());
    started.settings = std::move(*settings);

    // Done before the hotkey thread and the watcher start, so a save they cause already has its
    // listener.
    tell_of_files(shell.say, platform.window, *started.store, *started.settings);

    // The shared state and the watcher get this same object: quick_paste notes its own write here
    // so that the watcher can recognise it.
    started.watcher_memory = std::make_unique<WatcherMemory>();

    // One copy serves the hotkeys, the zoom and the tray language, so these steps all work from
    // the same settings.
    const Settings snapshot = started.settings->snapshot();
    auto requests = std::make_shared<HotkeyRequestChannel>();
    // The actions hold `app`, not the state, and look the state up at each key press. That lets
    // the thread start here: a quick paste before publication does nothing, and a toggle works
    // without recording the window in front.
    if (auto hotkeys =
            start_hotkey_thread(app.platform.make_hotkey_registrar, hotkey_actions(app),
                                HotkeySpec{snapshot.shortcut_modifiers, snapshot.shortcut_key},
                                HotkeySpec{snapshot.pin_modifiers, snapshot.pin_key}, requests);
        !hotkeys) {
        return std::unexpected(hotkeys.error());
    }
    // A late hotkey thread only makes the first hotkey changes fail; start-up goes on.
    wait_until_ready(*requests);
    // Comes after the wait, so that the hotkey thread has had its chance to report a problem.
    tell_of_hotkeys(shell.say, *requests);

    // The window is resized only when the size changes: a change of language must not undo
    // a size the user gave the window.
    (void)platform.window.set_zoom(snapshot.zoom_percent);
    // The last zoom sits in an atomic behind a shared_ptr: an atomic cannot be copied, but copies
    // of this closure can then share one value.
    started.settings->on_change([relabel = shell.relabel_tray, &window = platform.window,
                                 zoom = std::make_shared<std::atomic<std::int64_t>>(
                                     snapshot.zoom_percent)](const Settings& now) {
        if (relabel) relabel(now.language);
        // exchange stores the new zoom and returns the old one. Going from 100 to 125 resizes
        // once; a further change notice still carrying 125 does nothing.
        if (zoom->exchange(now.zoom_percent) != now.zoom_percent) {
            (void)window.set_zoom(now.zoom_percent);
        }
    });
    started.state = std::make_unique<AppState>(std::move(requests), *started.store,
                                               *started.settings, *started.watcher_memory);
    // Published only when fully built, since the hotkey thread may load the pointer at any moment.
    // `started` keeps the ownership; `app` holds a plain pointer.
    app.state.store(started.state.get());

    if (auto tray = shell.create_tray(snapshot.language); !tray) {
        return std::unexpected(tray.error());
    }

    // Wraps the page's sink so that memory is handed back before the page hears of a picture. Both
    // captured references point into the platform, which must outlive the watcher.
    CaptureSink captured = [&system = platform.system,
                            page = tell_page(platform.window)](std::string_view kind) {
        // A screenshot's pixels and their encodings run to tens of megabytes, all freed by now.
        if (kind == kinds::kImage) system.return_freed_memory();
        page(kind);
    };
    if (auto watcher = start_watcher(platform.clipboard, *started.watcher_memory, *started.store,
                                     std::move(captured));
        !watcher) {
        return std::unexpected(watcher.error());
    }

    if (shell.show_window) {
        // The slot is passed directly, as the state is known to exist here; the first paste then
        // already has a window to return to.
        show_main_window(platform.window, platform.input, &started.state->previous_foreground);
    }
    return {};
}

}  // namespace nimbrel
