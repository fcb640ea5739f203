#pragma once

#include <windows.h>

namespace nimbrel::windows_desktop {

// The object a window was created for (CreateWindowExW's last argument), kept in the window's
// user data from WM_NCCREATE on; null for the few messages that come before it.
template <typename Owner>
Owner* window_owner(HWND window, UINT message, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* owner =
            static_cast<Owner*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace nimbrel::windows_desktop
