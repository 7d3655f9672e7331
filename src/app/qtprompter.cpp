#include "app/qtprompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

#include "app/fileurls.h"
#include "app/recipientsdialog.h"
#include "password/passworddialog.h"
#include "ui/dialogfit.h"
#include "ui/messages.h"
#include "ui/shownnames.h"

namespace talvorin::app {

namespace {

void setUpBox(QMessageBox& box, ui::Prompter::Icon icon, const QString& title, const QString& text)
{
    using Icon = ui::Prompter::Icon;
    box.setWindowTitle(title);
    box.setAccessibleName(title);
    if (auto* buttons = box.findChild<QDialogButtonBox*>())
        buttons->setAccessibleName(QStringLiteral("Buttons"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (icon) {
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Stop: box.setIcon(QMessageBox::Critical); break;
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    }
}

// An input box as a screen reader names it: the box by its title, its field
// or list by `field`, and the row of its buttons. Called once the box has
// its field.
void nameInputBox(QInputDialog& box, const QString& field)
{
    // The box makes its button row when it is first measured.
    (void)box.sizeHint();
    box.setAccessibleName(box.windowTitle());
    for (QWidget* w : box.findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
            w->setAccessibleName(field);
    if (auto* buttons = box.findChild<QDialogButtonBox*>())
        buttons->setAccessibleName(QStringLiteral("Buttons"));
}

// A path as a dialog takes it: text, which cannot hold every byte.
QString asText(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// A dialog shows a proposed name that is not UTF-8 in a lossy spelling and,
// accepted as offered, gives that spelling back (Qt's own dialog always
// does, a platform's when it got the text): it is the proposed file, or a
// new name in the proposed directory, not a file of another name.
std::filesystem::path keptProposal(const std::filesystem::path& chosen, const std::filesystem::path& suggested)
{
    const auto lossy = [](const std::filesystem::path& p) {
        return std::filesystem::path(QFile::encodeName(asText(p)).toStdString());
    };
    if (chosen.empty() || chosen == suggested)
        return chosen;
    if (chosen == lossy(suggested))
        return suggested;
    const std::filesystem::path directory = suggested.parent_path();
    if (!directory.empty() && directory != lossy(directory) && chosen.parent_path() == lossy(directory))
        return directory / chosen.filename();
    return chosen;
}

} // namespace

ui::Prompter::Answer QtPrompter::message(QWidget* parent, Icon icon, const QString& title, const QString& text,
                                         Buttons buttons, Answer defaultAnswer)
{
    QMessageBox box(parent);
    setUpBox(box, icon, title, text);
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (defaultAnswer) {
    case Answer::Ok: box.setDefaultButton(QMessageBox::Ok); break;
    case Answer::Yes: box.setDefaultButton(QMessageBox::Yes); break;
    case Answer::No: box.setDefaultButton(QMessageBox::No); break;
    case Answer::Cancel: box.setDefaultButton(QMessageBox::Cancel); break;
    }
    ui::fitTitle(box);
    ui::fitScreen(box, parent);
    switch (box.exec()) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
}

ui::Prompter::OpenFiles QtPrompter::openFiles(QWidget* parent, const QString& title, const QStringList& filters)
{
    // The dialog opens where it was last used, in this run or an earlier one.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsName),
                       QString::fromLatin1(kSettingsName));
    const QString start = settings.value(QString::fromLatin1(kOpenDirectoryKey)).toString();
    // As URLs, a platform's own dialog hands over the names' bytes (in their
    // percent-encoded form): its file names as text would turn a name that
    // is not UTF-8 into another name.
    const QList<QUrl> urls =
        QFileDialog::getOpenFileUrls(parent, title, QUrl::fromLocalFile(start), filters.join(";;"), nullptr, {},
                                     QStringList{QStringLiteral("file")});
    OpenFiles out;
    for (const QUrl& url : urls) {
        const std::string path = localFileBytes(url);
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return {};
        if (out.names.isEmpty()) {
            out.directoryBytes = path.substr(0, slash == 0 ? 1 : slash);
            out.directory = QFileInfo(url.toLocalFile()).absolutePath();
        }
        out.nameBytes.push_back(path.substr(slash + 1));
        out.names << url.fileName();
    }
    if (out.names.isEmpty())
        return {};
    settings.setValue(QString::fromLatin1(kOpenDirectoryKey), out.directory);
    return out;
}

std::filesystem::path QtPrompter::openFile(QWidget* parent, const QString& title, const QStringList& filters,
                                           const OpenFileStart& start)
{
    QFileDialog dialog(parent, title, start.directory);
    dialog.setObjectName(QStringLiteral("CMDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // "New" types a name that does not exist yet
    dialog.setNameFilters(filters);
    if (start.showHidden)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // As URLs for the same reason as the open dialog's.
    return localFileBytes(dialog.selectedUrls().value(0));
}

std::filesystem::path QtPrompter::saveFile(QWidget* parent, const QString& title, const QStringList& filters,
                                           const std::filesystem::path& suggested)
{
    // The caller asks its own "Overwrite" question. As URLs for the same
    // reason as the open dialog's.
    const QUrl chosen = QFileDialog::getSaveFileUrl(parent, title, QUrl::fromLocalFile(asText(suggested)),
                                                    filters.join(";;"), nullptr, QFileDialog::DontConfirmOverwrite,
                                                    QStringList{QStringLiteral("file")});
    return keptProposal(localFileBytes(chosen), suggested);
}

QString QtPrompter::input(QWidget* parent, const QString& title, const QString& prompt, const QString& initial)
{
    QInputDialog box(parent);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextValue(initial);
    nameInputBox(box, prompt);
    ui::fitTitle(box);
    ui::placeBelow(box, parent);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

QString QtPrompter::choice(QWidget* parent, const QString& title, const QString& prompt, const QStringList& items,
                           const QString& current)
{
    QInputDialog box(parent);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setComboBoxItems(items);
    box.setComboBoxEditable(false);
    if (items.contains(current))
        box.setTextValue(current);
    nameInputBox(box, prompt);
    ui::fitTitle(box);
    ui::placeBelow(box, parent);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

QString QtPrompter::password(QWidget* parent)
{
    return password::PasswordDialog::ask(*this, parent);
}

QString QtPrompter::conversionPassword(QWidget* parent)
{
    return password::PasswordDialog::ask(*this, parent, {}, password::PasswordKind::LegacyToConvert);
}

// Runs the same dialog as password(); only the kind passed to it differs.
QString QtPrompter::passphrase(QWidget* parent)
{
    return password::PasswordDialog::ask(*this, parent, {}, password::PasswordKind::AgePassphrase);
}

std::optional<QFont> QtPrompter::font(QWidget* parent, const QFont& initial)
{
    QFontDialog dialog(initial, parent);
    dialog.setObjectName(QStringLiteral("CMDialog1"));
    // Scalable fonts are the ones a printer renders at any size. The
    // notepad takes a font's name, size, weight and slant, so the dialog
    // offers nothing else: its effects (strikeout, underline) and its
    // writing-system filter go. They are found by kind, in Qt's own dialog.
    dialog.setOptions(QFontDialog::ScalableFonts | QFontDialog::DontUseNativeDialog);
    // The height is measured in a first pass and applied in a second, because the sample's group
    // may come before the effects' group in the list. If no group has a check box, the height
    // stays 0 and std::max leaves the minimum heights alone.
    int effectsHeight = 0;
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
        if (!group->findChildren<QCheckBox*>().isEmpty()) {
            effectsHeight = group->sizeHint().height();
            group->hide();
        }
    }
    // The sample keeps the room the effects gave its row.
    for (QGroupBox* group : dialog.findChildren<QGroupBox*>())
        if (group->findChildren<QCheckBox*>().isEmpty())
            group->setMinimumHeight(std::max(group->minimumHeight(), effectsHeight));
    for (QComboBox* combo : dialog.findChildren<QComboBox*>()) {
        combo->hide();
        // A label belongs to a combo box when it is its buddy; without this search the caption
        // would stay behind alone.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (label->buddy() == combo)
                label->hide();
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFont();
}

int QtPrompter::askButtons(QWidget* parent, Icon icon, const QString& title, const QString& text,
                           const QStringList& choices, int defaultChoice)
{
    QMessageBox box(parent);
    setUpBox(box, icon, title, text);
    QList<QPushButton*> buttons;
    for (int i = 0; i < choices.size(); ++i) {
        QPushButton* b = box.addButton(choices[i], QMessageBox::AcceptRole);
        b->setObjectName(QStringLiteral("choice(%1)").arg(i));
        b->setAccessibleName(QString(choices[i]).remove(QLatin1Char('&')));
        buttons << b;
    }
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("choicecancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    box.setEscapeButton(cancel);
    if (defaultChoice >= 0 && defaultChoice < buttons.size())
        box.setDefaultButton(buttons[defaultChoice]);
    ui::fitTitle(box);
    ui::fitScreen(box, parent);
    box.exec();
    return static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
}

QString QtPrompter::identityPassphrase(QWidget* parent, const std::filesystem::path& file, bool again)
{
    // Typed unseen, as every tool asks an SSH key's passphrase.
    QInputDialog box(parent);
    box.setObjectName(QStringLiteral("identitypassphraseform"));
    box.setWindowTitle(QString::fromLatin1(ui::kMessageTitle));
    box.setTextEchoMode(QLineEdit::Password);
    const QString prompt = QStringLiteral("%1ENTER THE PASSPHRASE OF THE IDENTITY FILE %2:")
                               .arg(again ? QStringLiteral("WRONG PASSPHRASE. ") : QString(), ui::quotedName(file.native()));
    box.setLabelText(prompt);
    box.setAccessibleDescription(prompt);
    nameInputBox(box, QStringLiteral("Passphrase of the identity file"));
    if (auto* field = box.findChild<QLineEdit*>())
        field->setObjectName(QStringLiteral("identitypassphrase"));
    ui::fitTitle(box);
    ui::placeBelow(box, parent);
    if (box.exec() != QDialog::Accepted)
        return {};
    return box.textValue();
}

bool QtPrompter::editRecipients(QWidget* parent, ui::RecipientEditor& editor)
{
    return RecipientsDialog::ask(editor, parent);
}

void QtPrompter::beep()
{
    QApplication::beep();
}

}  // namespace talvorin::app
