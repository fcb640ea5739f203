#include "linux/autostart_entry.h"

namespace nimbrel::linux_desktop {
namespace {

// An Exec argument: inside double quotes, the quote, backquote, dollar sign and backslash
// are escaped with a backslash, and a percent sign is doubled (it would start a field code).
std::string exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + '"';
}

// A string value of the desktop entry format: its own escapes come on top of the Exec ones.
std::string entry_value(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

std::string autostart_entry(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nimbrel\n"
           "Comment=Clipboard history\n"
           "Exec=" +
           entry_value(exec_argument(executable.string()) + " --hidden") +
           "\n"
           "Icon=com.corvalent.app\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_entry_is_off(std::string_view entry) {
    std::size_t start = 0;
    while (start <= entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string_view::npos) end = entry.size();
        std::string_view line = entry.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace nimbrel::linux_desktop
