#include <QCheckBox>
#include <QCoreApplication>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "app/form1.h"
#include "app/prompter.h"
#include "cipher/password.h"
#include "jobs/filecommands.h"

namespace talvorin::app::commands {

namespace {

// Turns the loops' reports into the boxes the user sees.
class BoxReporter : public jobs::Reporter {
public:
    explicit BoxReporter(Form1& w) : w_(w) {}
    void refused(const std::filesystem::path&, const std::string& message) override
    {
        w_.prompter().message(&w_, Prompter::Icon::Stop, kMessageTitle, QString::fromStdString(message),
                              Prompter::Buttons::Ok);
    }
    void failed(const std::filesystem::path&, const std::string& message) override
    {
        w_.reportError(QString::fromStdString(message));
    }

private:
    Form1& w_;
};

// Steps shared by both commands up to the working indicator. Returns the
// password's codes, or nothing when the command ends here.
std::optional<std::vector<std::uint8_t>> askPassword(Form1& w)
{
    QString password = w.prompter().password(&w);
    Form1::yieldToEvents(10);
    if (password.isEmpty())
        return std::nullopt;
    QByteArray utf8 = password.toUtf8();
    password.fill(QChar(0));
    auto codes = cipher::passwordToCodes(std::string_view(utf8.constData(), utf8.size()));
    utf8.fill(0);
    if (!codes) {
        w.reportError(QString::fromStdString(codes.message()));
        return std::nullopt;
    }
    return std::move(codes).value();
}

jobs::YieldHook yieldHook(const AppState& s)
{
    if (!s.shareCpu)
        return {};
    return [] { QCoreApplication::processEvents(); };
}

jobs::BackupChoice backupChoice(const AppState& s)
{
    jobs::BackupChoice b;
    b.keep = s.backup && s.backupChosenFor == s.selection;
    if (b.keep && !s.selection.multiple())
        b.name = s.backupName.toStdString();
    return b;
}

// After either command: a shown notepad reloads, a ticked backup is reset.
void finish(Form1& w, const jobs::Selection& selection)
{
    if (w.state().notepadShown && !selection.empty())
        w.reloadNotepad(QString::fromStdString(selection.paths().back().string()));
    // Unticking runs the box's own handling, which switches the option off.
    if (w.ui().backupcheck->isChecked())
        w.setBackupTicked(false);
}

void wipe(std::vector<std::uint8_t>& codes)
{
    std::fill(codes.begin(), codes.end(), std::uint8_t{0});
    codes.clear();
}

void complete(Form1& w, const char* what, const jobs::Selection& selection, const jobs::LoopOutcome& outcome)
{
    const QString files = QString::fromStdString(selection.displayString()).toUpper();
    if (outcome.failed == 0) {
        w.prompter().message(&w, Prompter::Icon::Information, kMessageTitle,
                             QStringLiteral("%1 OF %2 COMPLETE.").arg(what, files), Prompter::Buttons::Ok);
        return;
    }
    // Each failure has had its own box; the close must not claim success.
    w.prompter().message(&w, Prompter::Icon::Exclamation, kMessageTitle,
                         QStringLiteral("%1 OF %2 NOT COMPLETE: %3 OF %4 FILES FAILED.")
                             .arg(what, files)
                             .arg(outcome.failed)
                             .arg(selection.names.size()),
                         Prompter::Buttons::Ok);
}


// Both commands from the password to the reset after the last file; nothing
// when the command ends before any work.
template <class Loop>
std::optional<jobs::LoopOutcome> runOnSelection(Form1& w, Loop loop)
{
    AppState& s = w.state();
    if (s.selection.empty())
        return std::nullopt;
    auto codes = askPassword(w);
    if (!codes)
        return std::nullopt;

    w.showWorking();
    BoxReporter reporter(w);
    const auto outcome = loop(s.selection, *codes, backupChoice(s), reporter, yieldHook(s));
    wipe(*codes);
    finish(w, s.selection);
    return outcome;
}

}  // namespace

void encrypt(Form1& w)
{
    AppState& s = w.state();
    const SaveOutcome saved = askSaveIfChanged(w);
    if (!saved.savedAs.isEmpty()) {
        s.selection = jobs::Selection::single(saved.savedAs.toStdString());
        w.showSelection();
        selectionChanged(w);
    }
    const cipher::Mode mode = s.mode;
    const auto outcome = runOnSelection(w, [mode](const auto& selection, const auto& codes, const auto& backup,
                                                  auto& reporter, const auto& yield) {
        return jobs::encryptFiles(selection, codes, mode, backup, reporter, yield);
    });
    if (!outcome)
        return;
    w.prompter().beep();
    w.hideWorking();
    complete(w, "ENCRYPTION", s.selection, *outcome);
}

void decrypt(Form1& w)
{
    const auto outcome = runOnSelection(w, [](const auto& selection, const auto& codes, const auto& backup,
                                              auto& reporter, const auto& yield) {
        return jobs::decryptFiles(selection, codes, backup, reporter, yield);
    });
    if (!outcome)
        return;
    w.hideWorking();
    if (!outcome->lastRefused)
        complete(w, "DECRYPTION", w.state().selection, *outcome);
}

}  // namespace talvorin::app::commands
