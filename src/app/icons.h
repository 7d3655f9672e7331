#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, painted at run time in a flat 16-colour style.
// Each is 32 x 32 logical pixels; `dpr` paints it sharp for HiDPI screens.
namespace talvorin::app::icons {

inline constexpr int kSize = 32;

QPixmap openFolder(qreal dpr = 1.0);     // OPEN
QPixmap closedFolder(qreal dpr = 1.0);   // CLOSE
QPixmap pencilOnPaper(qreal dpr = 1.0);  // SAVE
QPixmap lightning(qreal dpr = 1.0);      // DATA WIPE
QPixmap padlockOpen(qreal dpr = 1.0);    // DECRYPT
QPixmap padlockClosed(qreal dpr = 1.0);  // ENCRYPT and the window icon
QPixmap notepadPage(qreal dpr = 1.0);    // PAD ON
QPixmap padOff(qreal dpr = 1.0);         // PAD OFF
QPixmap trashCan(qreal dpr = 1.0);       // the trash
QPixmap hourglass(qreal dpr = 1.0);      // "Working!"
QPixmap document(qreal dpr = 1.0);       // dragging the file label

// An icon holding the picture at 1x and 2x.
QIcon toIcon(QPixmap (*paint)(qreal));

}  // namespace talvorin::app::icons
