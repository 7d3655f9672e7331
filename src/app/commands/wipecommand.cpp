#include "app/commands/commands.h"
#include "jobs/wipe.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

namespace {

using ui::Prompter;

const char* const kWarning =
    "INVOKING THIS FUNCTION WILL RESULT IN THE PERMANENT, UNRECOVERABLE DELETION OF SELECTED DATA FROM YOUR "
    "SYSTEM. DO YOU WISH TO CONTINUE?";

// Both questions default to No: Enter alone wipes nothing.
bool askYes(ui::Shell& shell, Prompter::Icon icon, const QString& text)
{
    return shell.prompter().message(shell.dialogParent(), icon, ui::kWipeTitle, text, Prompter::Buttons::YesNo,
                                    Prompter::Answer::No)
        == Prompter::Answer::Yes;
}

// Wipes the files in order and stops at the first that fails: the files
// after it are left untouched. True when every file was wiped.
bool wipeFiles(ui::Shell& shell, const jobs::Selection& selection)
{
    for (const std::filesystem::path& path : selection.paths()) {
        const Status wiped = jobs::wipeFile(shell.fileEnv(), path);
        if (!wiped) {
            shell.prompter().message(shell.dialogParent(), Prompter::Icon::Stop, ui::kWipeTitle,
                                     ui::namedMessage(path.native(), wiped.message())
                                         + QStringLiteral(" OPERATION TERMINATED"),
                                     Prompter::Buttons::Ok);
            return false;
        }
    }
    return true;
}

}  // namespace

void dataWipe(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    if (s.selection.empty())
        return;
    QString warning = QString::fromLatin1(kWarning);
    for (std::string_view note : jobs::wipeWarnings(s.selection.paths()))
        warning += QLatin1Char(' ') + QString::fromLatin1(note.data(), static_cast<qsizetype>(note.size()));
    if (!askYes(shell, Prompter::Icon::Exclamation, warning))
        return;
    const QString files = ui::quotedSelection(s.selection);
    if (!askYes(shell, Prompter::Icon::Question,
                QStringLiteral("DO YOU WANT TO PERMANENTLY REMOVE ") + files + QStringLiteral(" FROM YOUR SYSTEM?")))
        return;

    if (wipeFiles(shell, s.selection))
        shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kWipeTitle,
                                 QStringLiteral("DATA WIPE HAS SCRUBBED ") + files, Prompter::Buttons::Ok);

    selectionEnded(shell, {});
}

}  // namespace talvorin::app::commands
