#include "notepad/printdialog.h"

#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

#include "notepad/core/printcopies.h"
#include "notepad/dialogpanels.h"
#include "ui/appstate.h"
#include "ui/twips.h"
#include "ui/widgets.h"

namespace talvorin::notepad {

using ui::placed;
using ui::px;
using ui::twipRect;

PrintDialog::PrintDialog(ui::AppState& state, QWidget* parent) : QDialog(parent), state_(state)
{
    setObjectName(QStringLiteral("printcontrol"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(px(2760), px(2955));
    setFont(dialogFont());
    // It has no title bar to name it.
    setAccessibleName(QStringLiteral("Print"));

    QFrame* outer = raisedPanel(this, "Panel3D1", twipRect(0, 0, 2775, 2955));
    QFrame* inner = raisedPanel(outer, "Panel3D2", twipRect(180, 180, 2415, 2595));
    outer->setAccessibleName(QStringLiteral("Print"));
    inner->setAccessibleName(QStringLiteral("What to print and how many copies"));

    documentButton_ = placed(new QRadioButton(QStringLiteral("DOCUMENT"), inner), "documentbuttn",
                             twipRect(360, 180, 1575, 255));
    selectedTextButton_ = placed(new QRadioButton(QStringLiteral("SELECTED TEXT"), inner), "selectedtextbuttn",
                                 twipRect(360, 420, 1815, 315));

    QGroupBox* frame = placed(new QGroupBox(QStringLiteral("COPIES"), inner), "Frame3D1",
                              twipRect(360, 720, 1635, 1035));
    styleFrame(frame);

    copiesBar_ = placed(new QScrollBar(Qt::Horizontal, frame), "HScroll1", twipRect(120, 660, 1395, 315));
    copiesBar_->setRange(1, 100);
    copiesBar_->setSingleStep(1);
    copiesBar_->setPageStep(5);
    copiesBar_->setValue(1);
    copiesBar_->setFocusPolicy(Qt::StrongFocus);
    copiesBar_->setAccessibleName(QStringLiteral("Copies"));

    copiesText_ = placed(new QLineEdit(QStringLiteral("1"), frame), "copytext", twipRect(540, 300, 615, 285));
    copiesText_->setAccessibleName(QStringLiteral("Number of copies"));

    QPushButton* okButton = placed(new QPushButton(QStringLiteral("O.K."), inner), "okbuttn",
                                   twipRect(240, 1860, 855, 495));
    QPushButton* abortButton = placed(new QPushButton(QStringLiteral("ABORT"), inner), "ABORTBUTTN",
                                      twipRect(1320, 1860, 855, 495));
    // Enter in the copy box prints; a focused ABORT still aborts.
    okButton->setDefault(true);

    setTabOrder(documentButton_, selectedTextButton_);
    setTabOrder(selectedTextButton_, copiesBar_);
    setTabOrder(copiesBar_, copiesText_);
    setTabOrder(copiesText_, okButton);
    setTabOrder(okButton, abortButton);
    documentButton_->setFocus();

    connect(documentButton_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            state_.printSelection = false;
    });
    connect(selectedTextButton_, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            state_.printSelection = true;
    });
    // Only the bar writes the box; typing leaves the bar where it is.
    connect(copiesBar_, &QScrollBar::valueChanged, this,
            [this](int value) { copiesText_->setText(QString::number(value)); });
    connect(okButton, &QPushButton::clicked, this, &PrintDialog::ok);
    connect(abortButton, &QPushButton::clicked, this, &PrintDialog::reject);

    // Placed from the top-left of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft() + QPoint(px(3510), px(2475)));
}

void PrintDialog::ok()
{
    const auto copies = copiesFromText(copiesText_->text().toStdString());
    outOfRange_ = !copies.has_value();
    state_.printCopies = copies.value_or(0);
    accept();
}

void PrintDialog::reject()
{
    state_.printCopies = 0;
    QDialog::reject();
}

}  // namespace talvorin::notepad
