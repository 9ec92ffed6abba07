#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `act` on the first modal window that comes up (to look at it and close it), so a
// modal exec() in the code under test does not block the test. Records what it saw.
class OnModal : public QObject {
public:
    explicit OnModal(std::function<void(QWidget *)> act) : act_(std::move(act))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || handled_.contains(w))
                return;
            handled_ << w;
            seen << w->objectName();
            act_(w);
        });
        timer_.start(10);
    }
    QStringList seen;

private:
    std::function<void(QWidget *)> act_;
    QTimer timer_;
    QList<QWidget *> handled_;
};
