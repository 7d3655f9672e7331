#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <cstdint>

class QGroupBox;

namespace talvorin::notepad {

// One box of the palette (`colpalpic`(n)): its colour as background, and a
// circle drawn in its foreground colour when clicked, cleared when it loses
// the keyboard focus. Space or Enter on the focused box is a click.
class ColourBox : public QWidget {
    Q_OBJECT
public:
    ColourBox(int index, QColor background, QColor foreground, QWidget* parent);

    int index() const { return index_; }
    QColor background() const { return background_; }
    QColor foreground() const { return foreground_; }
    bool marked() const { return marked_; }
    // As a click: the focus comes here and the box is chosen.
    void click();

signals:
    void chosen(QColor colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choose();
    void setMarked(bool marked);

    int index_;
    QColor background_;
    QColor foreground_;
    bool marked_ = false;
};

// The colour palette `colorform`: sixteen colour boxes in the frame, O.K.
// and ABORT. No frame and no title; it closes through its two buttons (or
// Escape, which is ABORT). A click on a box sets `chosenColour` (00BBGGRR);
// ABORT sets it to -1; O.K. leaves it as it is.
class PaletteDialog : public QDialog {
    Q_OBJECT
public:
    // `caption` is the frame's: which colour the palette is for.
    PaletteDialog(std::int32_t& chosenColour, const QString& caption, QWidget* parent);

    ColourBox* colourBox(int index) const { return boxes_.at(static_cast<std::size_t>(index - 1)); }

    void reject() override;

    static std::int32_t toValue(const QColor& c);
    static QColor fromValue(std::int32_t value);

private:
    std::int32_t& chosen_;
    std::array<ColourBox*, 16> boxes_{};
};

}  // namespace talvorin::notepad
