// posix_file.cpp - reading a file whole through the POSIX calls; shared by
// the systems that have them (Linux, and a web page's file system).
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

bool read_whole_file(const char *path, std::size_t limit, std::vector<unsigned char> *bytes)
{
    bytes->clear();
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A directory or a device in the file's place is not read; asked of the
    // open file, so that what is checked is what is read.
    struct stat info{};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<std::uint64_t>(info.st_size) <= limit;
    std::size_t size = 0;
    if (ok) {
        // One byte more than the file holds, to see it grow while read.
        bytes->resize(static_cast<std::size_t>(info.st_size) + 1);
        for (;;) {
            const ssize_t n = read(fd, bytes->data() + size, bytes->size() - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            size += static_cast<std::size_t>(n);
            if (size == bytes->size())
                break;
        }
    }
    close(fd);
    ok = ok && size == static_cast<std::size_t>(info.st_size);
    bytes->resize(ok ? size : 0);
    return ok;
}
