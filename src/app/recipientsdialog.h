#pragma once

#include <QDialog>

#include "ui/recipienteditor.h"

class QTreeWidget;
class QPlainTextEdit;
class QPushButton;

namespace talvorin::app {

// OPTIONS > "age Recipients...": the list of recipients the age files are
// encrypted to, with Add (pasted text), Add from File... and Remove. It
// shows what `editor` holds and hands it every action.
class RecipientsDialog : public QDialog {
public:
    RecipientsDialog(ui::RecipientEditor& editor, QWidget* parent);

    // Shows the dialog modally; true for OK.
    static bool ask(ui::RecipientEditor& editor, QWidget* parent);

private:
    void refresh(int current);
    void addPasted();
    void addFromFile();
    void removeCurrent();
    int currentRow() const;

    ui::RecipientEditor& editor_;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* pasted_ = nullptr;
    QPushButton* remove_ = nullptr;
    bool secretPending_ = false;
};

}  // namespace talvorin::app
