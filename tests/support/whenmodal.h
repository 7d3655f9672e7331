#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace talvorin::testing {

// Answers the next modal dialog as soon as it is up.
inline void whenModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start(10);
}

}  // namespace talvorin::testing
