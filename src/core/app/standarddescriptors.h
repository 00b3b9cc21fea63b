#pragma once
// A program started with standard input, output or error closed (`prog <&- >&- 2>&-`, as some
// launchers start programs) would hand those numbers to whatever it opens first: an event
// descriptor, or the X server's connection, into which a warning would then be written. The very
// first step of each of our mains, before any library or thread opens anything, puts /dev/null on
// each of them that is closed. Header only, with no library of its own, so that every executable
// of the tree can take it.
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace nuvexa {

inline void nullClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one closed: the lower ones are open by now. Where there
        // is no /dev/null (a bare sandbox), a descriptor that takes neither reads nor writes
        // holds the number.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened < 0)
            opened = ::open("/", O_PATH);
        if (opened >= 0 && opened != fd) {
            (void)::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace nuvexa
