#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <filesystem>
#include <optional>
#include <vector>

#include "age/keys.h"

// The age commands of the window. Each asks the passphrase through the
// password dialog (any text of any length; twice in mask mode) and reports
// a wrong passphrase or a damaged file in a stop box of its own, with the
// file left as it was.
namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

class TextClipboard;

// "Encrypt as age File": the selection, the backup option honoured.
void encryptAsAge(ui::Shell& shell);
// "Convert to age File": legacy files to age files in one job each, sealed
// to the recipients or with a passphrase as for "Encrypt as age File", each
// legacy file kept under its backup name.
void convertToAge(ui::Shell& shell);
// OPTIONS > "age Identity File...": the identity file for files encrypted
// to a recipient, kept in the user's settings for later runs.
void chooseAgeIdentityFile(ui::Shell& shell);
// OPTIONS > "age Recipients...": the recipients new age files and texts may
// be sealed to, kept in the user's settings when the dialog's OK keeps them.
void chooseAgeRecipients(ui::Shell& shell);
// "Encrypt Selected Text as age Text" and "Encrypt Clipboard as age Text":
// armored age text, of any length, sealed to the recipients or with a
// passphrase (textcommands.cpp).
void encryptSelectedTextAsAge(ui::Shell& shell);
void encryptClipboardAsAge(ui::Shell& shell, TextClipboard& clipboard);

// The recipients the settings keep, one public key line each.
QStringList ageRecipientLines();
// What a new age file or age text is sealed to ("Encrypt as age File",
// "Convert to age File", the age text commands): with recipients kept, the
// user chooses them or a passphrase (an empty list); none kept, an empty
// list without a question. Nothing when the user cancelled or one cannot
// be read.
std::optional<age::RecipientList> chosenRecipients(ui::Shell& shell);

// The identity file the settings name, its bytes as on disk; empty when
// none was chosen.
std::filesystem::path ageIdentityFile();
// Its identities, a protected file's passphrase asked naming it; null when
// none was chosen; nothing when the user gave no passphrase, or (after a
// box) when it cannot be read.
std::optional<std::shared_ptr<const age::IdentityList>> chosenIdentities(ui::Shell& shell);

// A passphrase typed into a dialog, as UTF-8 in locked memory; `text` and
// the UTF-8 on its way there are wiped.
age::Secret takeSecret(QString& text);

}  // namespace talvorin::app::commands
