/*
 * Paints the program's pictures in code with QPainter, so no image files are needed. Each picture
 * function hands a lambda to paint, which prepares a transparent pixmap and a painter with a black
 * 1-pixel pen, then runs the lambda in 32 x 32 logical coordinates. The pictures are built from
 * back to front, so the order of the calls decides what covers what. The helpers shape and box
 * leave their brush set on the painter and use its current pen, while line and shadow put the
 * painter back as they found it.
 */
#include "app/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace talvorin::app::icons {

namespace {

// The classic 16-colour palette, plus a few in-between shades for the metal.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);
const QColor kGrey(128, 128, 128);
const QColor kYellow(255, 255, 0);
const QColor kDarkYellow(200, 168, 0);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kDarkGreen(0, 128, 0);
const QColor kCyan(0, 208, 224);
const QColor kNavy(0, 0, 128);
const QColor kTan(255, 216, 160);

template <class Draw>
QPixmap paint(qreal dpr, Draw draw)
{
    // The pixmap is sized in device pixels: a dpr of 1.5 gives 48 x 48 of them, still addressed as
    // 32 x 32 once the ratio is set. The ratio has to be set before the painter opens, for the
    // painter takes its scale from it.
    QPixmap pm(qRound(kSize * dpr), qRound(kSize * dpr));
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBlack, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(p);
    return pm;
}

// Coordinates below sit on half pixels so 1-pixel outlines stay crisp.
void shape(QPainter& p, const QPolygonF& poly, const QColor& fill)
{
    p.setBrush(fill);
    p.drawPolygon(poly);
}

// The outline is centred on the rectangle's edge. With the 1-pixel pen, a box at x 6.5 and 16 wide
// has its outlines in pixel columns 6 and 22, and the fill shows in columns 7 to 21.
void box(QPainter& p, const QRectF& r, const QColor& fill)
{
    p.setBrush(fill);
    p.drawRect(r);
}

// Flat caps end the line exactly at its coordinates, so a highlight from 9.0 to 20.0 fills columns
// 9 to 19 and does not run into a neighbouring outline.
void line(QPainter& p, qreal x1, qreal y1, qreal x2, qreal y2, const QColor& c, qreal w = 1.0)
{
    p.save();
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    p.restore();
}

// A page's drop shadow, so white sheets read against the grey buttons.
void shadow(QPainter& p, const QRectF& page)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    // Call this before drawing the page, which then covers all but a narrow strip at the right and
    // the bottom.
    p.drawRect(page.translated(1.5, 1.5));
    p.restore();
}

void padlock(QPainter& p, bool open)
{
    // The shackle: lifted clear of the body on one side when open.
    const qreal lift = open ? 4.0 : 0.0;
    QPainterPath shackle;
    // Closed, both legs reach y 17, behind the body that starts at 15.5. Open, the left leg stops
    // at 12, clear of the body, the arc rises by 4, and the right leg still goes down to 17.
    shackle.moveTo(10.5, open ? 12.0 : 17.0);
    shackle.lineTo(10.5, 12.0 - lift);
    // Starts at the left end of the circle (180 degrees) and sweeps clockwise over the top to the
    // right end, at x 21.5, where the second leg begins.
    shackle.arcTo(QRectF(10.5, 6.5 - lift, 11.0, 11.0), 180.0, -180.0);
    shackle.lineTo(21.5, 17.0);
    p.save();
    p.setBrush(Qt::NoBrush);
    // The same path is stroked three times, each time thinner: silver at 2.5 over black at 4.5
    // leaves a 1-pixel black rim on both sides, and the shifted white stroke makes the gleam.
    p.setPen(QPen(kBlack, 4.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(shackle);
    p.setPen(QPen(kSilver, 2.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(shackle);
    p.setPen(QPen(kWhite, 0.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(shackle.translated(-0.6, -0.3));
    p.restore();

    // The body, shaded like brushed metal.
    const QRectF body(5.5, 15.5, 21.0, 14.0);
    // Drawn after the shackle, so the body hides the ends of its legs.
    QLinearGradient metal(body.topLeft(), body.bottomRight());
    metal.setColorAt(0.0, kWhite);
    metal.setColorAt(0.45, kSilver);
    metal.setColorAt(1.0, kGrey);
    p.setBrush(metal);
    p.drawRoundedRect(body, 2.0, 2.0);
    line(p, 7.0, 17.0, 25.0, 17.0, kWhite);

    // The keyhole.
    p.setPen(Qt::NoPen);
    p.setBrush(kBlack);
    // The painter is left without a pen from here on; the keyhole has to stay the last thing
    // drawn, or what follows must set its own pen.
    p.drawEllipse(QPointF(16.0, 21.0), 2.2, 2.2);
    p.drawPolygon(QPolygonF{{15.0, 21.5}, {17.0, 21.5}, {17.8, 26.5}, {14.2, 26.5}});
}

}  // namespace

QPixmap openFolder(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        shape(p, {{2.5, 7.5}, {10.5, 7.5}, {12.5, 9.5}, {25.5, 9.5}, {25.5, 27.5}, {2.5, 27.5}},
              kDarkYellow);
        box(p, QRectF(6.5, 3.5, 16.0, 17.0), kWhite);
        // Gives lines at 7.5, 10.5 and 13.5; the folder's front, painted next, begins at 14.5 and
        // covers the rest of the sheet.
        for (qreal y = 7.5; y < 16.0; y += 3.0)
            line(p, 9.0, y, 20.0, y, kGrey);
        shape(p, {{2.5, 27.5}, {7.5, 14.5}, {30.5, 14.5}, {25.5, 27.5}}, kYellow);
        line(p, 8.5, 15.8, 29.0, 15.8, kWhite);
    });
}

QPixmap closedFolder(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        shape(p, {{2.5, 6.5}, {11.5, 6.5}, {13.5, 9.5}, {29.5, 9.5}, {29.5, 27.5}, {2.5, 27.5}},
              kDarkYellow);
        // The paper reaches down to 15.5, but the front painted next starts at 11.5, so only its
        // top edge shows.
        box(p, QRectF(6.5, 7.5, 20.0, 8.0), kWhite);
        box(p, QRectF(2.5, 11.5, 27.0, 16.0), kYellow);
        line(p, 3.5, 12.5, 28.5, 12.5, kWhite);
        line(p, 3.5, 12.5, 3.5, 26.5, kWhite);
        line(p, 4.0, 26.5, 29.0, 26.5, kDarkYellow);
    });
}

QPixmap pencilOnPaper(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        const QRectF sheet(4.5, 2.5, 19.0, 27.0);
        shadow(p, sheet);
        box(p, sheet, kWhite);
        for (qreal y = 7.5; y < 27.0; y += 3.0)
            line(p, 7.0, y, 21.0, y, kGrey);

        // The pencil, drawn along its own axis and turned to write downwards.
        p.save();
        // The pencil's x axis runs from its blunt end at 0 to its tip at 26. Moved to (28, 5) and
        // turned by 135 degrees, it points down and left, which puts the tip near (9.6, 23.4). The
        // move must come before the turn, or the offset would be turned too.
        p.translate(28.0, 5.0);
        p.rotate(135.0);
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawRect(QRectF(0.0, -3.0, 4.0, 6.0));
        p.setBrush(kSilver);
        p.drawRect(QRectF(4.0, -3.0, 2.5, 6.0));
        p.setBrush(kYellow);
        p.drawRect(QRectF(6.5, -3.0, 13.5, 6.0));
        p.setBrush(kDarkYellow);
        p.drawRect(QRectF(6.5, 0.8, 13.5, 2.2));
        p.setBrush(kTan);
        p.drawPolygon(QPolygonF{{20.0, -3.0}, {26.0, 0.0}, {20.0, 3.0}});
        p.setBrush(kBlack);
        p.drawPolygon(QPolygonF{{24.0, -1.0}, {26.0, 0.0}, {24.0, 1.0}});
        // The coloured parts are filled without a pen and outlined together at the end, so black
        // lines cross the pencil only at 4 and 20, where they are drawn on purpose.
        p.setPen(QPen(kBlack, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF{{0.0, -3.0}, {20.0, -3.0}, {26.0, 0.0}, {20.0, 3.0}, {0.0, 3.0}});
        p.drawLine(QPointF(4.0, -3.0), QPointF(4.0, 3.0));
        p.drawLine(QPointF(20.0, -3.0), QPointF(20.0, 3.0));
        p.restore();
    });
}

QPixmap lightning(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        // Mitred joins keep the bolt's corners pointed, where the default pen would round them.
        p.setPen(QPen(kBlack, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        shape(p,
              {{17.5, 1.5}, {26.5, 1.5}, {19.5, 11.5}, {26.5, 11.5}, {8.5, 30.5}, {13.5, 16.5},
               {6.5, 16.5}},
              kYellow);
        line(p, 18.5, 3.0, 11.0, 15.0, kWhite);
    });
}

QPixmap padlockOpen(qreal dpr)
{
    return paint(dpr, [](QPainter& p) { padlock(p, true); });
}

QPixmap padlockClosed(qreal dpr)
{
    return paint(dpr, [](QPainter& p) { padlock(p, false); });
}

QPixmap notepadPage(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        const QRectF page(5.5, 2.5, 21.0, 27.0);
        shadow(p, page);
        box(p, page, kWhite);
        // The lines run from 6 to 26, just between the outlines of the page, at eight heights from
        // 7.5 to 28.5.
        for (qreal y = 7.5; y < 29.0; y += 3.0)
            line(p, 6.0, y, 26.0, y, kCyan);
        line(p, 10.5, 3.0, 10.5, 29.0, kRed);
    });
}

QPixmap padOff(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        const QRectF page(5.5, 2.5, 21.0, 27.0);
        shadow(p, page);
        box(p, page, kSilver);
        line(p, 6.5, 3.5, 25.5, 3.5, kWhite);
        line(p, 6.5, 3.5, 6.5, 28.5, kWhite);
        p.save();
        // box draws with the current pen, so this one gives the small window its 2-pixel border;
        // the restore brings the thin pen back.
        p.setPen(QPen(kBlack, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        box(p, QRectF(10.0, 11.0, 12.0, 10.0), kWhite);
        p.restore();
        line(p, 12.5, 14.5, 19.5, 14.5, kGrey);
        line(p, 12.5, 17.5, 17.5, 17.5, kGrey);
    });
}

QPixmap trashCan(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        // Crumpled red paper and a yellow sheet sticking out of the can.
        shape(p, {{7.5, 11.0}, {8.0, 5.5}, {11.5, 2.5}, {14.0, 5.0}, {17.0, 4.0}, {16.5, 11.0}},
              kRed);
        line(p, 10.0, 6.0, 13.0, 9.0, kBlack, 0.8);
        shape(p, {{14.5, 11.0}, {17.5, 1.5}, {25.0, 3.5}, {22.5, 11.0}}, kYellow);
        line(p, 18.5, 4.5, 22.5, 5.5, kDarkYellow);
        line(p, 17.8, 7.0, 21.8, 8.0, kDarkYellow);

        shape(p, {{7.5, 12.5}, {24.5, 12.5}, {22.5, 29.5}, {9.5, 29.5}}, kDarkGreen);
        // The ribs lean inwards with the can's sides: the one at 12 ends at 13, the one at 20 ends
        // at 19, and the middle one stays upright.
        for (qreal x : {12.0, 16.0, 20.0})
            line(p, x, 14.0, 16.0 + (x - 16.0) * 0.75, 28.0, kGreen);
        // The rim comes last and hides the lower ends of the paper, which reach down to 11.
        box(p, QRectF(5.5, 9.5, 21.0, 3.0), kGreen);
    });
}

QPixmap hourglass(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        shape(p,
              {{8.5, 5.5}, {23.5, 5.5}, {23.5, 8.5}, {17.5, 16.0}, {23.5, 23.5}, {23.5, 26.5},
               {8.5, 26.5}, {8.5, 23.5}, {14.5, 16.0}, {8.5, 8.5}},
              kWhite);
        p.save();
        // The sand has no outline of its own, so that it reads as lying inside the glass.
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        p.drawPolygon(QPolygonF{{10.2, 10.0}, {21.8, 10.0}, {16.0, 15.8}});
        p.drawPolygon(QPolygonF{{9.2, 26.0}, {16.0, 20.0}, {22.8, 26.0}});
        p.restore();
        line(p, 16.0, 15.5, 16.0, 25.0, kDarkYellow, 1.0);
        line(p, 6.5, 5.0, 6.5, 27.0, kBlack, 1.5);
        line(p, 25.5, 5.0, 25.5, 27.0, kBlack, 1.5);
        box(p, QRectF(4.5, 2.5, 23.0, 3.0), kBlack);
        box(p, QRectF(4.5, 26.5, 23.0, 3.0), kBlack);
    });
}

QPixmap document(qreal dpr)
{
    return paint(dpr, [](QPainter& p) {
        shape(p, {{6.5, 2.5}, {19.5, 2.5}, {25.5, 8.5}, {25.5, 29.5}, {6.5, 29.5}}, kWhite);
        shape(p, {{19.5, 2.5}, {19.5, 8.5}, {25.5, 8.5}}, kSilver);
        line(p, 9.0, 6.5, 17.0, 6.5, kNavy);
        // Each value is the right end of one line of text; the six lines start at y 11.5 and the
        // last one falls at 26.5, above the sheet's bottom at 29.5.
        const qreal ends[] = {23.0, 21.0, 23.0, 18.0, 23.0, 15.0};
        qreal y = 11.5;
        for (qreal end : ends) {
            line(p, 9.0, y, end, y, kNavy);
            y += 3.0;
        }
    });
}

// A default argument does not travel through a function pointer, so the ratio is passed each time.
// The icon holds pixmaps of 32 and 64 device pixels to choose from.
QIcon toIcon(QPixmap (*paintIcon)(qreal))
{
    QIcon icon;
    icon.addPixmap(paintIcon(1.0));
    icon.addPixmap(paintIcon(2.0));
    return icon;
}

}  // namespace talvorin::app::icons
