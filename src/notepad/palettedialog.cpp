#include "notepad/palettedialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "notepad/dialogpanels.h"
#include "ui/ownaccessible.h"
#include "ui/twips.h"
#include "ui/widgets.h"

namespace talvorin::notepad {

using ui::px;
using ui::twipRect;

namespace {

struct Swatch {
    int index;
    QColor colour;
    int left;
    int top;
    const char* name;
};

// By index, in the order they stand: the top row, then the bottom row.
const Swatch kSwatches[] = {
    {1, QColor(255, 255, 255), 180, 300, "White"},  {2, QColor(192, 192, 192), 540, 300, "Light grey"},
    {12, QColor(255, 255, 0), 900, 300, "Yellow"},  {13, QColor(0, 255, 0), 1260, 300, "Green"},
    {5, QColor(0, 128, 0), 1620, 300, "Dark green"}, {4, QColor(128, 128, 0), 1980, 300, "Olive"},
    {16, QColor(255, 0, 255), 2340, 300, "Magenta"}, {8, QColor(128, 0, 128), 2700, 300, "Purple"},
    {9, QColor(128, 128, 128), 180, 660, "Grey"},   {10, QColor(0, 0, 0), 540, 660, "Black"},
    {11, QColor(255, 0, 0), 900, 660, "Red"},       {3, QColor(128, 0, 0), 1260, 660, "Dark red"},
    {14, QColor(0, 255, 255), 1620, 660, "Cyan"},   {6, QColor(0, 128, 128), 1980, 660, "Teal"},
    {15, QColor(0, 0, 255), 2340, 660, "Blue"},     {7, QColor(0, 0, 128), 2700, 660, "Navy"},
};

constexpr int kBlackBox = 10;

// A box to assistive technology: a radio button named by its colour, checked
// while it bears the mark, pressed as a click.
class ColourBoxAccessible : public QAccessibleWidget {
public:
    explicit ColourBoxAccessible(ColourBox* box) : QAccessibleWidget(box, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<ColourBox*>(widget())->marked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<ColourBox*>(widget())->click();
    }
};

QAccessibleInterface* colourBoxFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(ColourBox::staticMetaObject.className()))
        if (auto* box = qobject_cast<ColourBox*>(object))
            return new ColourBoxAccessible(box);
    return nullptr;
}

}  // namespace

ColourBox::ColourBox(int index, QColor background, QColor foreground, QWidget* parent)
    : QWidget(parent), index_(index), background_(background), foreground_(foreground)
{
    setObjectName(QStringLiteral("colpalpic(%1)").arg(index));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    ui::useOwnAccessible<ColourBoxAccessible, &colourBoxFactory>(this);
}

void ColourBox::setMarked(bool marked)
{
    if (marked_ == marked)
        return;
    marked_ = marked;
    update();
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ColourBox::click()
{
    setFocus(Qt::OtherFocusReason);
    choose();
}

void ColourBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (marked_) {
        // A circle of radius 115 twips about (135, 135).
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(foreground_, 1));
        p.drawEllipse(QPointF(135.0 / 15, 135.0 / 15), 115.0 / 15, 115.0 / 15);
    }
}

void ColourBox::choose()
{
    // The focus moving here clears the box marked before, but only once the
    // palette is the active window: a click that comes before the activation
    // would leave two marks. One box is marked, whatever the window's state.
    for (ColourBox* other : parentWidget()->findChildren<ColourBox*>(Qt::FindDirectChildrenOnly)) {
        if (other != this)
            other->setMarked(false);
    }
    setMarked(true);
    emit chosen(background_);
}

void ColourBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);  // the box clicked before loses its mark
    choose();
}

void ColourBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        choose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ColourBox::focusOutEvent(QFocusEvent* event)
{
    // Another window coming to the front takes the focus from the palette,
    // not from the box: the mark stays.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return QWidget::focusOutEvent(event);
    setMarked(false);
    QWidget::focusOutEvent(event);
}

PaletteDialog::PaletteDialog(std::int32_t& chosenColour, const QString& caption, QWidget* parent)
    : QDialog(parent), chosen_(chosenColour)
{
    setObjectName(QStringLiteral("colorform"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(px(5220), px(1995));
    setFont(dialogFont());
    // No title bar: the frame's caption says what the palette is for.
    setAccessibleName(caption);

    QFrame* panel = raisedPanel(this, "Panel3D1", twipRect(0, 0, 5235, 1995));
    panel->setAccessibleName(caption);

    auto* frame = new QGroupBox(caption, panel);
    frame->setObjectName(QStringLiteral("Frame3D1"));
    frame->setGeometry(twipRect(1560, 420, 3135, 1095));
    QFont captionFont = dialogFont();
    captionFont.setPointSizeF(9.75);
    frame->setFont(captionFont);
    styleFrame(frame);

    // The window-text colour of the palette's own grey, not the theme's: a
    // dark theme's white would leave no mark on the light boxes.
    const QColor windowText = panel->palette().color(QPalette::WindowText);
    QWidget* previous = nullptr;
    for (const Swatch& s : kSwatches) {
        auto* box = new ColourBox(s.index, s.colour,
                                  s.index == kBlackBox ? QColor(255, 255, 255) : windowText, frame);
        box->setGeometry(twipRect(s.left, s.top, 315, 315));
        box->setAccessibleName(QString::fromLatin1(s.name));
        connect(box, &ColourBox::chosen, this, [this](QColor c) { chosen_ = toValue(c); });
        boxes_[static_cast<std::size_t>(s.index - 1)] = box;
        if (previous)
            setTabOrder(previous, box);
        previous = box;
    }

    // Enter acts on the focused control only: a box chooses, a button closes.
    QPushButton* okButton = ui::focusOnlyButton(panel, "Command3D1", " O.K.", twipRect(480, 480, 795, 435));
    QPushButton* abortButton = ui::focusOnlyButton(panel, "Command3D2", " ABORT", twipRect(480, 1080, 795, 435));
    setTabOrder(previous, okButton);
    setTabOrder(okButton, abortButton);
    colourBox(1)->setFocus();

    connect(okButton, &QPushButton::clicked, this, &PaletteDialog::accept);
    connect(abortButton, &QPushButton::clicked, this, &PaletteDialog::reject);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().topLeft() + QPoint(px(2310), px(2355)));
}

void PaletteDialog::reject()
{
    chosen_ = -1;
    QDialog::reject();
}

std::int32_t PaletteDialog::toValue(const QColor& c)
{
    return static_cast<std::int32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QColor PaletteDialog::fromValue(std::int32_t value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace talvorin::notepad
