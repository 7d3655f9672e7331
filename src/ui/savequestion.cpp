/*
 * Turns the user's answer and the save's result into one go-or-stop verdict, updating the caller's
 * changed flag.
 */
#include "ui/savequestion.h"

#include "ui/messages.h"
#include "ui/prompter.h"

namespace talvorin::ui {

SaveAnswer askSaveIfChanged(Prompter& prompter, QWidget* parent, bool& changed,
                            const std::function<std::filesystem::path()>& save)
{
    if (!changed)
        return {};
    if (prompter.message(parent, Prompter::Icon::Question, kMessageTitle, kSaveQuestion, Prompter::Buttons::YesNo) !=
        Prompter::Answer::Yes) {
        // No gives the changes up, so a later call won't ask again.
        changed = false;
        return {};
    }
    SaveAnswer answer;
    answer.savedAs = save();
    answer.goOn = !answer.savedAs.empty();
    // Set after save() returns, so it overrides any value save() gave the flag.
    changed = !answer.goOn;
    return answer;
}

}  // namespace talvorin::ui
