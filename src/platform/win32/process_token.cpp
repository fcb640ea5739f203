/*
 * Reads information about a process's access token into a byte buffer and takes the integrity
 * level from it.
 */
#include "platform/win32/process_token.h"

#include "platform/win32/win32_error.h"

namespace nimbrel {

std::expected<std::vector<BYTE>, std::string> process_token_information(
    HANDLE process, TOKEN_INFORMATION_CLASS kind) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return last_win32_error();
    const UniqueHandle token(raw);
    // The first call has no buffer and is expected to fail; it only reports the size needed.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<BYTE> information(size);
    if (size == 0 || !::GetTokenInformation(token.get(), kind, information.data(), size, &size)) {
        return last_win32_error();
    }
    return information;
}

std::expected<DWORD, std::string> process_integrity_level(HANDLE process) {
    const auto information = process_token_information(process, TokenIntegrityLevel);
    if (!information) return std::unexpected(information.error());
    // The SID lies inside the buffer, so `information` must outlive `label`.
    const PSID label =
        reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(information->data())->Label.Sid;
    const UCHAR parts = *::GetSidSubAuthorityCount(label);
    if (parts == 0) return std::unexpected(win32_error_text(ERROR_INVALID_SID));
    // Indexes start at 0: S-1-16-8192 has one part, so index 0 gives 8192, the medium level.
    return *::GetSidSubAuthority(label, parts - 1U);
}

}  // namespace nimbrel
