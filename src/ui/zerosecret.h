#pragma once

class QByteArray;
class QString;

namespace talvorin::ui {

// Zeroes a secret held by Qt (through secureZero) and empties it. A buffer
// shared with another copy is detached first, so only this copy's bytes
// are overwritten: zero every copy.
void zeroSecret(QString& secret);
void zeroSecret(QByteArray& secret);

}  // namespace talvorin::ui
