#include "linux_window/gtk_without_gl.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>

#include "linux/scoped_environment.h"

namespace nimbrel::linux_desktop {
namespace {

// The EGL loader (libglvnd) reads its list of drivers once per process, on the first EGL
// call. Making that call now, with the list empty, keeps every later EGL call of this process
// (WebKit's, to see what the window could import) from loading a driver; WebKit then shows
// the page's frames without one. A loader that is not libglvnd ignores the variable,
// and the process works as before.
void settle_egl_with_no_drivers() {
    ScopedEnvironmentValue no_drivers("__EGL_VENDOR_LIBRARY_FILENAMES", "");
    void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (egl == nullptr) return;
    using QueryString = const char* (*)(void* display, int name);
    constexpr int kEglExtensions = 0x3055;
    if (auto query = reinterpret_cast<QueryString>(dlsym(egl, "eglQueryString"))) {
        (void)query(nullptr, kEglExtensions);  // EGL_NO_DISPLAY: the loader's own extensions
    }
    // Kept open: the settled list lives in the library, which WebKit uses too.
}

}  // namespace

bool init_gtk_without_gl(int* argc, char*** argv) {
    settle_egl_with_no_drivers();
    // GDK looks for GLX visuals as it opens the display unless told that GL is off; it reads
    // the switch there and then. A value the user set stays.
    std::optional<ScopedEnvironmentValue> no_gdk_gl;
    if (std::getenv("GDK_GL") == nullptr) no_gdk_gl.emplace("GDK_GL", "disable");
    return gtk_init_check(argc, argv) != FALSE;
}

}  // namespace nimbrel::linux_desktop
