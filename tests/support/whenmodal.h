#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace talvorin::testing {

// One wait for a modal dialog (see whenModal): a child of the application,
// found by this name when the test ends.
inline constexpr const char* kModalWaitName = "talvorin-testing-modal-wait";

class ModalWait : public QTimer {
public:
    ModalWait(std::function<void(QWidget*)> answer, std::chrono::milliseconds deadline, const char* file, int line)
        : QTimer(qApp), answer_(std::move(answer)), deadline_(deadline), file_(file), line_(line)
    {
        setObjectName(QString::fromLatin1(kModalWaitName));
        clock_.start();
        connect(this, &QTimer::timeout, [this] { tick(); });
        start(10);
    }

    // Neither done nor failed: no dialog yet, or the one answered still up.
    bool pending() const { return !finished_ && (!answered_ || (dialog_ && dialog_->isVisible())); }

    // Fails the test at the place that asked for the wait, and closes the
    // dialog if it is still up.
    void fail(const std::string& why)
    {
        finish();
        ADD_FAILURE_AT(file_, line_) << why;
        if (dialog_ && dialog_->isVisible()) {
            if (auto* d = qobject_cast<QDialog*>(dialog_.data()))
                d->reject();
            else
                dialog_->close();
        }
    }

private:
    void tick()
    {
        if (!answered_) {
            if (QWidget* w = QApplication::activeModalWidget()) {
                answered_ = true;
                dialog_ = w;
                clock_.restart();
                // Kept here: an answer that runs an event loop may see this
                // wait end and go meanwhile.
                const std::function<void(QWidget*)> answer = std::move(answer_);
                answer(w);
            } else if (clock_.hasExpired(deadline_.count())) {
                fail("no modal dialog came up within " + std::to_string(deadline_.count()) + " ms");
            }
            return;
        }
        if (!dialog_ || !dialog_->isVisible())
            finish();
        else if (clock_.hasExpired(deadline_.count()))
            fail("the answer left the dialog open for " + std::to_string(deadline_.count()) + " ms; closed it");
    }

    void finish()
    {
        finished_ = true;
        stop();
        deleteLater();
    }

    std::function<void(QWidget*)> answer_;
    std::chrono::milliseconds deadline_;
    const char* file_;
    int line_;
    QElapsedTimer clock_;
    QPointer<QWidget> dialog_;
    bool answered_ = false;
    bool finished_ = false;
};

// Answers the next modal dialog as soon as it is up. The dialog must come
// up, and the answer must close it, within `deadline` each; else the test
// fails and a dialog still up is closed. A wait the test ends without
// fails the test too (ModalWaitCheck), so it never answers a later test's
// dialog.
// (The place of the call is what a failure names.)
inline void whenModal(std::function<void(QWidget*)> answer,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10),
                      const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    new ModalWait(std::move(answer), deadline, file, line);
}

// At the end of each test, fails the test for each of its waits that is
// still pending. The test program's main appends it to the listeners.
class ModalWaitCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (qApp == nullptr)
            return;
        const auto waits = qApp->findChildren<QTimer*>(QString::fromLatin1(kModalWaitName), Qt::FindDirectChildrenOnly);
        for (QTimer* t : waits) {
            auto* wait = dynamic_cast<ModalWait*>(t);
            if (wait && wait->pending())
                wait->fail("the test ended before its modal dialog was answered and closed");
            delete t;
        }
    }
};

}  // namespace talvorin::testing
