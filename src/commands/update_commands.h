#pragma once

#include "commands/command_interface.h"
#include "update/install.h"

namespace nimbrel {

// The two ways into an installation. The command table runs them with the build's options;
// they are callable with others (another publisher key) for tests.

// "url": an https address of the new executable, downloaded beside the running one.
CommandResult update_from(CommandContext& context, const CommandArgs& args,
                          const InstallOptions& options);
// "data": the whole new executable in standard base64, for when the page had to download it.
CommandResult install_update_b64(CommandContext& context, const CommandArgs& args,
                                 const InstallOptions& options);

}  // namespace nimbrel
