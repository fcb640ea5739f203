#pragma once

#include <string_view>

namespace nimbrel {

// Gives the calling thread a name that debuggers and process monitors show. Systems that
// limit the length keep the beginning.
void name_this_thread(std::string_view name);

}  // namespace nimbrel
