#pragma once

#include <webkit2/webkit2.h>

namespace nimbrel::linux_desktop {

// The page's web context: ephemeral (nothing of the page is kept on disk) and quiet while the
// program idles. WebKit's watch over memory otherwise wakes the program every few seconds for
// as long as it runs; here it looks only every few minutes. Main thread, before any other
// WebKit object is made. The caller owns the reference.
WebKitWebContext* new_page_web_context();

}  // namespace nimbrel::linux_desktop
