// scantap_test_opener PATH: opens PATH read-only and exits with 0 or the open's errno. The
// interception tests run it from chosen places under chosen names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char** argv) {
    alarm(20);
    if (argc < 2) {
        return 100;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    return 0;
}
