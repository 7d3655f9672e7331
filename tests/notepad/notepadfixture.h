/*
 * Gives the notepad tests short ways to open the notepad from the main window, run its commands by
 * action name and read back what it shows. padOn comes first, since the other notepad helpers go
 * through window->notepad(), which is null while no notepad is open.
 */
#pragma once

#include <QAction>
#include <QLabel>
#include <QTest>

#include "app/windowfixture.h"
#include "notepad/notepadwindow.h"
#include "support/widgetnames.h"

namespace talvorin::testing {

// The main window with its notepad, on the scripted seam.
class NotepadTest : public WindowTest {
protected:
    void padOn()
    {
        click(kPadOnButton);
        ASSERT_NE(window->notepad(), nullptr);
    }
    notepad::NotepadWindow* notepad() { return window->notepad(); }
    notepad::NotepadBox* box() { return notepad()->activeBox(); }
    QString caption() { return notepad()->windowTitle(); }

    void triggerNote(const char* action)
    {
        // A missing action ends only this helper; the calling test goes on.
        auto* a = notepad()->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    void type(const QString& text) { QTest::keyClicks(box(), text); }

    // The text of the box as the bytes a save would write.
    std::string boxBytes()
    {
        // A character without a byte leaves no value; the failure is recorded and an empty string
        // returned.
        const auto encoded = box()->bytes();
        EXPECT_TRUE(encoded.bytes.has_value());
        return encoded.bytes ? encoded.bytes->toStdString() : std::string();
    }

    QString path(const std::string& name) { return QString::fromStdString((dir / name).string()); }
    QString label() { return find<QLabel>(kFileLabel)->text(); }
    QString selection() { return QString::fromStdString(state().selection.displayString()); }
};

}  // namespace talvorin::testing
