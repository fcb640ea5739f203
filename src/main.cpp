// Until the desktop shell exists, the program opens (and repairs) the history in the user's
// data directory and reports what it holds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/history_store.h"

namespace {

std::filesystem::path data_directory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "com.corvalent.app";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    return std::filesystem::path(home) / ".local" / "share" / "com.corvalent.app";
}

}  // namespace

int main() {
    const std::filesystem::path directory = data_directory();
    if (directory.empty()) {
        std::fputs("Nimbrel 启动失败: 无法定位应用数据目录\n", stderr);
        return 1;
    }
    auto store = nimbrel::open_store(directory);
    if (!store) {
        std::fprintf(stderr, "Nimbrel 启动失败: %s\n", store.error().c_str());
        return 1;
    }
    const nimbrel::CategoryCounts counts = (*store)->count_categories();
    std::printf(
        "Nimbrel 1.0.0 — history in %s\n"
        "  %llu entries: %llu text, %llu links, %llu images, %llu files, %llu favourites\n",
        (*store)->store_file().c_str(), static_cast<unsigned long long>(counts.all),
        static_cast<unsigned long long>(counts.text), static_cast<unsigned long long>(counts.link),
        static_cast<unsigned long long>(counts.image), static_cast<unsigned long long>(counts.file),
        static_cast<unsigned long long>(counts.fav));
    return 0;
}
