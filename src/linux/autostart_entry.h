#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nimbrel::linux_desktop {

// The XDG autostart entry that starts `executable` hidden in the tray at login. The path is
// one argument of the Exec line whatever it holds: quoted, with the desktop entry format's
// escapes, never read as several arguments or as a field code.
std::string autostart_entry(const std::filesystem::path& executable);

// Whether an autostart entry says that it must not start (the desktop's own settings switch
// an entry off this way instead of deleting it).
bool autostart_entry_is_off(std::string_view entry);

}  // namespace nimbrel::linux_desktop
