#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace talvorin::ui {
struct AppState;
}

namespace talvorin::notepad {

// The print dialog `printcontrol`: what to print and how many copies. It
// has no frame and no title; it closes through O.K. (or Enter) and ABORT
// (or Escape). It answers through AppState's print settings, which the
// caller resets before showing it: O.K. sets the copies from the copy box,
// ABORT sets them to 0; the two option buttons set the selection flag.
class PrintDialog : public QDialog {
    Q_OBJECT
public:
    PrintDialog(ui::AppState& state, QWidget* parent);

    // After O.K.: the copy box held a number outside 0..32767 (the copies
    // are then 0).
    bool copiesOutOfRange() const { return outOfRange_; }

    void reject() override;

private:
    void ok();

    ui::AppState& state_;
    QRadioButton* documentButton_ = nullptr;
    QRadioButton* selectedTextButton_ = nullptr;
    QScrollBar* copiesBar_ = nullptr;
    QLineEdit* copiesText_ = nullptr;
    bool outOfRange_ = false;
};

}  // namespace talvorin::notepad
