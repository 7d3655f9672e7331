#include <cstdint>
#include <vector>

#include "app/commands/commands.h"
#include "app/commands/workerloop.h"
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

// The wipe's failure box, said on the window's thread while the wipe waits.
class WipeReporter : public jobs::Reporter {
public:
    explicit WipeReporter(ui::Shell& shell) : shell_(shell) {}
    void refused(const std::filesystem::path& file, const std::string& message) override { failed(file, message); }
    void failed(const std::filesystem::path& file, const std::string& message) override
    {
        shell_.prompter().message(shell_.dialogParent(), Prompter::Icon::Stop, ui::kWipeTitle,
                                  ui::namedMessage(file.native(), message) + QStringLiteral(" OPERATION TERMINATED"),
                                  Prompter::Buttons::Ok);
    }
    bool stopRequested() override { return shell_.endRequested(); }

private:
    ui::Shell& shell_;
};

// Wipes the files in order, off the window's thread (a wipe writes each
// file over whole), and stops at the first that fails: the files after it
// are left untouched. The working panel follows the spaces written. A close
// ends it after the file in hand, which is wiped to its end and deleted:
// never left half overwritten under its wipe name.
jobs::LoopOutcome wipeFiles(ui::Shell& shell, const jobs::Selection& selection)
{
    Env& env = shell.fileEnv();
    WipeReporter reporter(shell);
    return runOnWorker(shell, reporter, selection, {shell.state().shareCpu}, [&](jobs::Reporter& r) {
        jobs::LoopOutcome out;
        const std::vector<std::filesystem::path> paths = selection.paths();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::filesystem::path& path = paths[i];
            if (r.stopRequested()) {
                out.stopped = true;
                break;
            }
            const Status wiped = jobs::wipeFile(env, path, [&](std::uint64_t done, std::uint64_t total) {
                r.progress(path, i + 1, paths.size(), done, total);
            });
            if (!wiped) {
                ++out.failed;
                r.failed(path, wiped.message());
                break;
            }
            ++out.done;
        }
        return out;
    });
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

    const jobs::Selection selection = s.selection;
    shell.showWorking();
    const jobs::LoopOutcome outcome = wipeFiles(shell, selection);
    shell.hideWorking();
    if (outcome.failed == 0 && !outcome.stopped && !shell.endRequested())
        shell.prompter().message(shell.dialogParent(), Prompter::Icon::Information, ui::kWipeTitle,
                                 QStringLiteral("DATA WIPE HAS SCRUBBED ") + files, Prompter::Buttons::Ok);

    selectionEnded(shell, {});
}

}  // namespace talvorin::app::commands
