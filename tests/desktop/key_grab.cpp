// "Another program" holding a global hotkey: grabs Alt+<key> on the root window (also with
// CapsLock and NumLock) and keeps it until terminated. Usage: nimbrel_key_grab <key name>;
// prints "ready" once the grab is in place.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <keysym name, e.g. b>\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    const KeySym keysym = XStringToKeysym(argv[1]);
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0) return 1;
    const Window root = XDefaultRootWindow(display);
    constexpr unsigned int kLockVariants[] = {0U, LockMask, Mod2Mask, LockMask | Mod2Mask};
    for (const unsigned int locks : kLockVariants) {
        XGrabKey(display, keycode, Mod1Mask | locks, root, True, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        pause();
}
