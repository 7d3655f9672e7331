#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "support/whenmodal.h"

namespace talvorin::testing {

// Answers the next modal dialog with `answer`; a dialog the answer leaves
// open is closed, so a failed step fails the test instead of hanging it.
inline void answerDialog(std::function<void(QDialog*)> answer, const char* file = __builtin_FILE(),
                         int line = __builtin_LINE())
{
    whenModal([answer](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog == nullptr) {
            ADD_FAILURE() << "the modal window is no dialog: " << w->objectName().toStdString();
            w->close();
            return;
        }
        answer(dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << dialog->objectName().toStdString() << " was left open";
            dialog->done(QDialog::Rejected);
        }
    }, std::chrono::seconds(10), file, line);
}

template <class T>
T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

}  // namespace talvorin::testing
