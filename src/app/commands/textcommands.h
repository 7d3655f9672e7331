#pragma once

// The four text commands of the OPERATIONS menu: the notepad's selection or
// the clipboard's text, encrypted or decrypted in place in text mode. Each
// asks for the password, shows the working indicator while it works and
// ends with "TASK COMPLETE" once the text is back where it came from. A
// cancelled password ends it at once, without a word; a text that is empty
// or over the limit, a password outside Windows-1252 and a clipboard that
// cannot be read or written end it with a box, and the text's source keeps
// its text. The mode the controls show is left as it is.
namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

class TextClipboard;

void encryptSelectedText(ui::Shell& shell);
void decryptSelectedText(ui::Shell& shell);
void encryptClipboard(ui::Shell& shell, TextClipboard& clipboard);
void decryptClipboard(ui::Shell& shell, TextClipboard& clipboard);

}  // namespace talvorin::app::commands
