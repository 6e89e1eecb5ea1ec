/* fake_joystick.cpp - a pad for the game where the machine has none. Loaded
 * with LD_PRELOAD, it answers the library's Linux joystick driver: opening
 * /dev/input/js0 opens the FIFO named by ZORVANTS_FAKE_JOYSTICK instead, its
 * ioctls describe a pad of two axes and eight buttons, and the test writes
 * the kernel's joystick events into the FIFO. Every other device the driver
 * looks for does not exist; every other call goes through. */
#include <dlfcn.h>
#include <cerrno>
#include <fcntl.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <linux/joystick.h>

namespace {

int fake_fd = -1;

using open_function = int (*)(const char *, int, ...);
using ioctl_function = int (*)(int, unsigned long, ...);

int is_joystick(const char *path)
{
    return strncmp(path, "/dev/input/js", 13) == 0 || strncmp(path, "/dev/js", 7) == 0;
}

int open_joystick(const char *path)
{
    const char *fifo = getenv("ZORVANTS_FAKE_JOYSTICK");
    if (!fifo || strcmp(path, "/dev/input/js0") != 0) {
        errno = ENOENT;
        return -1;
    }
    const auto real_open = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, "open"));
    fake_fd = real_open(fifo, O_RDONLY | O_NONBLOCK);
    return fake_fd;
}

} // namespace

extern "C" {

#define PASS_OPEN(name)                                                    \
    int name(const char *path, int flags, ...)                             \
    {                                                                      \
        mode_t mode = 0;                                                   \
        if (flags & (O_CREAT | O_TMPFILE)) {                               \
            va_list ap;                                                    \
            va_start(ap, flags);                                           \
            mode = va_arg(ap, mode_t);                                     \
            va_end(ap);                                                    \
        }                                                                  \
        if (is_joystick(path))                                             \
            return open_joystick(path);                                    \
        const auto real = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, #name)); \
        return real(path, flags, mode);                                    \
    }

PASS_OPEN(open)
PASS_OPEN(open64)

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    if (fd >= 0 && fd == fake_fd) {
        switch (request) {
        case JSIOCGVERSION: *static_cast<unsigned int *>(arg) = JS_VERSION; return 0;
        case JSIOCGAXES: *static_cast<unsigned char *>(arg) = 2; return 0;
        case JSIOCGBUTTONS: *static_cast<unsigned char *>(arg) = 8; return 0;
        default: errno = EINVAL; return -1;
        }
    }
    const auto real = reinterpret_cast<ioctl_function>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}

} // extern "C"
