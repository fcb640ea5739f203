// A program that only leaves "started.txt" beside itself: what the restart test starts.
#include <windows.h>

#include <filesystem>
#include <fstream>

int main() {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    if (length == 0) return 1;
    const std::filesystem::path beside = std::filesystem::path(self).parent_path() / L"started.txt";
    std::ofstream(beside) << "started\n";
    return 0;
}
