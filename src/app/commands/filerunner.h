#pragma once

// The one way the window's file commands run: ENCRYPT, DECRYPT, the age
// items and Convert, each through the same save, backup and secret
// questions, the working indicator, the loop and the reset after it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cipher/modes.h"
#include "jobs/filecommands.h"
#include "ui/appstate.h"

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

struct FileCommand {
    enum class Kind { Encrypt, Decrypt, Convert };
    Kind kind = Kind::Encrypt;
    cipher::Mode mode = cipher::Mode::Full;  // the format Encrypt and Convert write
    // Files take their format's name (NAME.age) and give it up when
    // decrypted; a file whose new name is taken is left out before any
    // secret is asked, and the selection names the files as they are after.
    bool renames = true;
};

// Runs `command` on the selection: the save question before an encryption;
// the backup questions; one look at each file, whose formats say which
// secrets the command needs, each then asked in its own words (the legacy
// password in the password dialog, a passphrase in its passphrase form, the
// identities from the chosen identity file); the loop over the files with
// those looks; the reset after the last file and the closing box. Ends
// before anything is changed when a question is cancelled. The caller
// holds the command guard.
void runFileCommand(ui::Shell& shell, const FileCommand& command);

// Turns the loops' reports into the boxes the user sees.
class BoxReporter : public jobs::Reporter {
public:
    explicit BoxReporter(ui::Shell& shell) : shell_(shell) {}
    void refused(const std::filesystem::path& file, const std::string& message) override;
    void failed(const std::filesystem::path& file, const std::string& message) override;
    void failedWith(const std::filesystem::path& file, const Status& status) override;
    // The user closed the program meanwhile: the file in hand is finished
    // (or left intact), the rest stay as they are.
    bool stopRequested() override;
    // Kept for the selection, which then names the files as they are now.
    void renamed(const std::filesystem::path& file, const std::filesystem::path& now) override;
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& renames() const { return renames_; }

private:
    ui::Shell& shell_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> renames_;
};

// The backup option as the loops take it.
jobs::BackupChoice backupChoice(const ui::AppState& s);

}  // namespace talvorin::app::commands
