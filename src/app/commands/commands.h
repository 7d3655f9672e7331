#pragma once

namespace talvorin::app {
class Form1;
}

namespace talvorin::app::commands {

void open(Form1& w);
void encrypt(Form1& w);
void decrypt(Form1& w);
// Runs whenever the BACKUP FILE box changes, by a click or by the program.
void backupChanged(Form1& w, bool ticked);
// A new selection invalidates a backup name chosen for the old one.
void selectionChanged(Form1& w);

}  // namespace talvorin::app::commands
