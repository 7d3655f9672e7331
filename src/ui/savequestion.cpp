/*
 * Puts a yes/no question between a changed flag and a save callback.
 */
#include "ui/savequestion.h"

#include "ui/messages.h"
#include "ui/prompter.h"

namespace talvorin::ui {

QString askSaveIfChanged(Prompter& prompter, QWidget* parent, bool& changed, const std::function<QString()>& save)
{
    if (!changed)
        return {};
    QString saved;
    if (prompter.message(parent, Prompter::Icon::Question, kMessageTitle, kSaveQuestion, Prompter::Buttons::YesNo) ==
        Prompter::Answer::Yes)
        saved = save();
    // Cleared only after save() has returned, even when it gave an empty name.
    changed = false;
    return saved;
}

}  // namespace talvorin::ui
