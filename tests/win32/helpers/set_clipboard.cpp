// Puts a text on the Windows clipboard as another program would, with the formats named on
// the command line beside it (each holding the DWORD 0): what a password manager does.
//   nimbrel_set_clipboard TEXT [FORMAT...]
#include <windows.h>

#include <cstring>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring text = argv[1];
    if (!::OpenClipboard(nullptr) || !::EmptyClipboard()) return 1;
    const auto put = [](UINT format, const void* data, std::size_t size) {
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(::GlobalLock(block), data, size);
        ::GlobalUnlock(block);
        return ::SetClipboardData(format, block) != nullptr;
    };
    bool placed = put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    const DWORD zero = 0;
    for (int i = 2; i < argc; ++i)
        placed = put(::RegisterClipboardFormatW(argv[i]), &zero, sizeof zero) && placed;
    ::CloseClipboard();
    return placed ? 0 : 1;
}
