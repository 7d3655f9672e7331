#pragma once

#include "ui/prompter.h"

namespace talvorin::app {

// The real dialogs. Every box is wide enough for its title, kept within its
// screen and shows its text as plain text (a file name is never markup); an
// input box opens below its window; the open dialog remembers its directory.
class QtPrompter : public ui::Prompter {
public:
    // The user's settings file, <config dir>/talvorin/talvorin.conf, and the
    // open dialog's last directory in it.
    static constexpr const char* kSettingsName = "talvorin";
    static constexpr const char* kOpenDirectoryKey = "openDialog/directory";

    using Prompter::message;
    using Prompter::openFile;
    Answer message(QWidget* parent, Icon icon, const QString& title, const QString& text, Buttons buttons,
                   Answer defaultAnswer) override;
    OpenFiles openFiles(QWidget* parent, const QString& title, const QStringList& filters) override;
    std::filesystem::path openFile(QWidget* parent, const QString& title, const QStringList& filters,
                                   const OpenFileStart& start) override;
    std::filesystem::path saveFile(QWidget* parent, const QString& title, const QStringList& filters,
                                   const std::filesystem::path& suggested) override;
    QString input(QWidget* parent, const QString& title, const QString& prompt, const QString& initial) override;
    QString choice(QWidget* parent, const QString& title, const QString& prompt, const QStringList& items,
                   const QString& current) override;
    QString password(QWidget* parent) override;
    QString conversionPassword(QWidget* parent) override;
    QString passphrase(QWidget* parent) override;
    std::optional<QFont> font(QWidget* parent, const QFont& initial) override;
    int askButtons(QWidget* parent, Icon icon, const QString& title, const QString& text, const QStringList& choices,
                   int defaultChoice) override;
    QString identityPassphrase(QWidget* parent, const std::filesystem::path& file, bool again) override;
    bool editRecipients(QWidget* parent, ui::RecipientEditor& editor) override;
    void beep() override;
};

}  // namespace talvorin::app
