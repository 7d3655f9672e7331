#include <cerrno>
#include <sys/stat.h>

#include "app/commands/commands.h"
#include "app/commands/workerloop.h"
#include "jobs/wipe.h"
#include "ui/shell.h"
#include "ui/shownnames.h"

namespace talvorin::app::commands {

using ui::Prompter;

namespace {

// A file that could not be deleted, told on the window's thread.
class DeleteReporter : public jobs::Reporter {
public:
    explicit DeleteReporter(ui::Shell& shell) : shell_(shell) {}
    void refused(const std::filesystem::path& file, const std::string& message) override { failed(file, message); }
    void failed(const std::filesystem::path& file, const std::string& message) override
    {
        shell_.reportError(ui::namedMessage(file.native(), message));
    }
    bool stopRequested() override { return shell_.endRequested(); }

private:
    ui::Shell& shell_;
};

}  // namespace

void deleteFiles(ui::Shell& shell)
{
    ui::AppState& s = shell.state();
    if (s.selection.empty())
        return;
    // The names as they are on disk: upper-cased, straße.txt would read as
    // its neighbour STRASSE.TXT.
    const QString files = ui::quotedSelection(s.selection);
    if (shell.prompter().message(shell.dialogParent(), Prompter::Icon::Exclamation, ui::kMessageTitle,
                                 QStringLiteral("CONFIRM DELETION OF ") + files, Prompter::Buttons::YesNo,
                                 Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return;

    // Each failure is reported and the rest still go; what could not be
    // deleted stays selected, for another try. A file already gone is not
    // kept. Off the window's thread: a slow disk takes its time per file.
    const jobs::Selection chosen = s.selection;
    Env& env = shell.fileEnv();
    DeleteReporter reporter(shell);
    std::vector<std::string> kept;
    // The working panel counts the files: a delete takes no time by size.
    shell.showWorking();
    const std::size_t count = chosen.names.size();
    runOnWorker(shell, reporter, chosen, {.shareCpu = s.shareCpu, .countsFiles = true}, [&](jobs::Reporter& r) {
        jobs::LoopOutcome out;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& name = chosen.names[i];
            // A close ends it after the file in hand; the rest stay.
            if (r.stopRequested()) {
                out.stopped = true;
                kept.insert(kept.end(), chosen.names.begin() + static_cast<std::ptrdiff_t>(i), chosen.names.end());
                break;
            }
            const std::filesystem::path path = chosen.directoryWithSeparator() + name;
            r.progress(path, i + 1, count, 0, 1);
            const Status deleted = jobs::deleteFile(env, path);
            r.progress(path, i + 1, count, 1, 1);
            if (deleted) {
                ++out.done;
                continue;
            }
            ++out.failed;
            r.failed(path, deleted.message());
            struct stat st{};
            if (::lstat(path.c_str(), &st) == 0)
                kept.push_back(name);
        }
        return out;
    });
    shell.hideWorking();

    // The notepad's text goes too, also when it held another file.
    selectionEnded(shell, kept.empty() ? jobs::Selection{} : jobs::Selection::of(chosen.directory, std::move(kept)));
}

}  // namespace talvorin::app::commands
