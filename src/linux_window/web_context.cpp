#include "linux_window/web_context.h"

#include <cstdlib>
#include <optional>

#include "linux/scoped_environment.h"

namespace nimbrel::linux_desktop {
namespace {

// How often the web and network processes measure their own memory (WebKit's default is 30 s,
// each time reading the whole of /proc/self/smaps). The page needs a few megabytes; a slow
// look still catches a page that grows without end.
constexpr unsigned kMemoryPollSeconds = 300;

}  // namespace

WebKitWebContext* new_page_web_context() {
    // The UI process's watch over the whole system's memory reads /proc/meminfo a byte at a
    // time every 1 to 5 seconds; WebKit reads this switch once, when the first context is
    // made. The web process keeps its own watch (below), which is what frees the page's
    // caches. The switch is set only meanwhile, so that programs started later (a browser
    // opened on a link) inherit nothing of it; a value the user set stays.
    constexpr const char* kNoSystemMonitor = "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR";
    std::optional<ScopedEnvironmentValue> no_system_monitor;
    if (std::getenv(kNoSystemMonitor) == nullptr) no_system_monitor.emplace(kNoSystemMonitor, "1");

    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
    webkit_website_data_manager_set_memory_pressure_settings(memory);  // the network process
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,  //
                                                    "website-data-manager", data,
                                                    "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    return context;
}

}  // namespace nimbrel::linux_desktop
