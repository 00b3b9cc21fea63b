#pragma once
// An X server of a test program's own (Xvfb on a free display number), optionally with a real
// window manager on it, so that windows are framed, placed and clicked as on a desktop. Both
// are stopped when the object goes.
#include <QSize>
#include <QString>

#include <sys/types.h>

namespace nuvexa::test {

class PrivateDisplay {
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay() { stop(); }

    // Starts Xvfb with one screen of `size` and returns ":N", or an empty string.
    QString start(QSize size = QSize(1280, 1024));
    // Starts `program` (a window manager) on the display and waits until it manages the
    // screen; false when it did not.
    bool startWindowManager(const char *program);
    void stop();

private:
    QString m_name;
    pid_t m_server = -1;
    pid_t m_manager = -1;
};

}  // namespace nuvexa::test
