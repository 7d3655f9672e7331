#include "app/commands/commands.h"
#include "app/commands/filerunner.h"
#include "ui/shell.h"

namespace talvorin::app::commands {

void encrypt(ui::Shell& shell)
{
    runFileCommand(shell, {FileCommand::Kind::Encrypt, shell.state().mode});
}

// A selection with age files among them takes the passphrase and the
// identity file too: each file's format says what it needs.
void decrypt(ui::Shell& shell)
{
    runFileCommand(shell, {FileCommand::Kind::Decrypt});
}

}  // namespace talvorin::app::commands
