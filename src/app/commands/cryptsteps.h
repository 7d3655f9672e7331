#pragma once

// The steps the file commands share: the legacy ENCRYPT and DECRYPT and the
// age commands beside them.

#include <cstdint>
#include <filesystem>
#include <string>

#include "jobs/filecommands.h"
#include "ui/appstate.h"

namespace talvorin::ui {
class Shell;
}

namespace talvorin::app::commands {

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
    // Without CPU sharing the window cannot paint until the command ends.
    void progress(const std::filesystem::path& file, std::size_t index, std::size_t count, std::uint64_t done,
                  std::uint64_t total) override;

private:
    ui::Shell& shell_;
};

// The save question before an encryption; a file saved now becomes the
// selection, so the text just saved is what gets encrypted. False when
// the command stops (Yes, then no save).
bool saveBeforeEncrypting(ui::Shell& shell);

// The window's yields for a sharing job; empty without CPU sharing.
jobs::YieldHook yieldHook(ui::Shell& shell);

// The backup option as the loops take it.
jobs::BackupChoice backupChoice(const ui::AppState& s);

// After a command: a shown notepad reloads, a ticked backup is reset.
void finish(ui::Shell& shell, const jobs::Selection& selection);

// The closing box: "<WHAT> OF <FILES> COMPLETE.", or how many failed.
void complete(ui::Shell& shell, const char* what, const jobs::Selection& selection,
              const jobs::LoopOutcome& outcome);

// Whether any file of the selection is an age file.
bool selectionHasAgeFiles(const jobs::Selection& selection);

// DECRYPT of a selection with age files (agecommands.cpp).
void decryptWithAge(ui::Shell& shell);

}  // namespace talvorin::app::commands
