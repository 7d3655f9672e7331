#pragma once

#include <QString>

#include "common/status.h"

namespace talvorin::app::commands {

// The clipboard as the text commands use it: plain text only. The system's
// clipboard is the real one; tests put in one that fails.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;

    // The clipboard's text, line ends as they are; empty when it holds no
    // text (nothing at all, or only a picture). Fails when the clipboard
    // cannot be read; the error's message is the description to show.
    [[nodiscard]] virtual Result<QString> text() = 0;

    // Replaces the clipboard's content with `text` as plain text. On failure
    // the clipboard keeps what it held.
    [[nodiscard]] virtual Status setText(const QString& text) = 0;
};

// The desktop's clipboard (the CLIPBOARD selection on X11).
class SystemClipboard : public TextClipboard {
public:
    Result<QString> text() override;
    Status setText(const QString& text) override;
};

}  // namespace talvorin::app::commands
