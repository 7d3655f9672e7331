#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "common/env.h"
#include "support/scriptedprompter.h"
#include "ui/notepadport.h"
#include "ui/shell.h"

namespace talvorin::testing {

// A notepad as the commands see it: a text with a selection, a changed flag
// and a record of what was asked of it. The selection calls work whether
// or not it counts as shown, so a text command can be fed without a window.
class FakeNotepad : public ui::NotepadPort {
public:
    void setText(const QString& all, qsizetype from, qsizetype length)
    {
        text = all;
        selectionStart = from;
        selectionLength = length;
    }

    bool shown() override { return isShown; }
    bool changed() override { return isChanged; }
    void setChanged(bool c) override { isChanged = c; }
    std::filesystem::path save() override
    {
        ++saves;
        isChanged = false;
        return savedAs;
    }
    void reload(const std::filesystem::path& path) override { reloads.push_back(path); }
    void empty(bool closeButtonCaption) override
    {
        ++empties;
        emptiedForCloseButton = closeButtonCaption;
        text.clear();
        isChanged = false;
    }
    QString selection() override { return text.mid(selectionStart, selectionLength); }
    void replaceSelection(const QString& replacement) override
    {
        text.replace(selectionStart, selectionLength, replacement);
        selectionStart += replacement.size();
        selectionLength = 0;
        ++edits;
    }

    bool isShown = false;
    bool isChanged = false;
    std::filesystem::path savedAs;  // what save() gives
    QString text;
    qsizetype selectionStart = 0;
    qsizetype selectionLength = 0;
    int saves = 0;
    int empties = 0;
    bool emptiedForCloseButton = false;
    int edits = 0;
    std::vector<std::filesystem::path> reloads;
};

// A shell without a window: a command runs on its own state and scripted
// prompter, and the test reads back what the command showed.
class FakeShell : public ui::Shell {
public:
    ~FakeShell() override
    {
        EXPECT_TRUE(prompter_.queue.empty()) << prompter_.queue.size() << " answers left unasked";
        EXPECT_TRUE(prompter_.failures.isEmpty()) << prompter_.failures.join("; ").toStdString();
        EXPECT_FALSE(working) << "the working indicator was left on";
    }

    ScriptedPrompter& scripted() { return prompter_; }

    ui::AppState& state() override { return state_; }
    ui::Prompter& prompter() override { return prompter_; }
    QWidget* dialogParent() override { return nullptr; }
    bool endRequested() override { return endAsked; }
    void showWorking() override
    {
        working = true;
        ++workingShows;
    }
    void hideWorking() override { working = false; }
    void showJobProgress(const ui::JobProgress& p) override
    {
        ++progressReports;
        lastProgress = p;
    }
    void yieldToEvents(int times) override { yields += times; }
    void showSelection() override { shownSelection = QString::fromStdString(state_.selection.displayString()); }
    void showBackupOption(bool boxTicked) override
    {
        backupBoxTicked = boxTicked;
        backupMarked = state_.backup;
    }
    ui::NotepadPort& notepadPort() override { return notepad; }
    Env& fileEnv() override { return *env; }

    FakeNotepad notepad;
    Env* env = &systemEnv();
    bool endAsked = false;

    bool working = false;
    int workingShows = 0;
    int progressReports = 0;
    ui::JobProgress lastProgress;
    int yields = 0;
    QString shownSelection;
    bool backupBoxTicked = false;
    bool backupMarked = false;

private:
    ui::AppState state_;
    ScriptedPrompter prompter_;
};

}  // namespace talvorin::testing
