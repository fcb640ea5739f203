#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <vector>

namespace nimbrel {

// One class of information about the access token of `process` (opened with at least
// PROCESS_QUERY_LIMITED_INFORMATION), as GetTokenInformation writes it.
std::expected<std::vector<BYTE>, std::string> process_token_information(
    HANDLE process, TOKEN_INFORMATION_CLASS kind);

// The integrity level of `process`: the last part of its mandatory label, such as
// SECURITY_MANDATORY_MEDIUM_RID for a user's programs or SECURITY_MANDATORY_HIGH_RID for one
// run as administrator.
std::expected<DWORD, std::string> process_integrity_level(HANDLE process);

}  // namespace nimbrel
