#include <QStringList>

#include "app/commands/commands.h"
#include "app/commands/savequestion.h"
#include "app/form1.h"
#include "app/prompter.h"

namespace talvorin::app::commands {

namespace {
// The first entry must show every file: "*.*" would hide names without a dot.
QStringList openFilters()
{
    return {QStringLiteral("*.* (*)"), QStringLiteral("*.txt (*.txt)"), QStringLiteral("*.exe (*.exe)"),
            QStringLiteral("*.wri (*.wri*)"), QStringLiteral("*.doc (*.doc)")};
}
}  // namespace

void open(Form1& w)
{
    askSaveIfChanged(w);
    const auto answer = w.prompter().openFiles(&w, QStringLiteral("Open"), openFilters());
    if (answer.cancelled())
        return;

    std::vector<std::string> names;
    for (const QString& n : answer.names)
        names.push_back(n.toStdString());
    AppState& s = w.state();
    s.selection = jobs::Selection::of(answer.directory.toStdString(), std::move(names));
    w.showSelection();
    if (!s.selection.multiple() && s.notepadShown)
        w.reloadNotepad(QString::fromStdString(s.selection.paths().front().string()));
    selectionChanged(w);
}

}  // namespace talvorin::app::commands
