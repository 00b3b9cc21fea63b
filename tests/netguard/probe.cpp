// Makes one network call for tst_netguard and exits 0 once the call has returned, whatever it
// answered; under the guard a call that would leave loopback never returns.
//
//   netguard_probe resolve NAME          getaddrinfo
//   netguard_probe numeric ADDRESS       getaddrinfo of numbers only (AI_NUMERICHOST)
//   netguard_probe hostbyname NAME       gethostbyname
//   netguard_probe connect ADDRESS PORT  a TCP connection (IPv4 or IPv6)
//   netguard_probe send ADDRESS PORT     one UDP datagram by sendto
//   netguard_probe sendmsg ADDRESS PORT  one UDP datagram by sendmsg
//   netguard_probe unix                  a connection to a local socket of its own
//   netguard_probe spawn ARGS...         runs itself with ARGS, that run's standard error
//                                        dropped, and exits as it did (128 + signal when killed)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: netguard_probe resolve|numeric|hostbyname|connect|send|sendmsg|unix|spawn ...\n");
    return 2;
}

// `address` and `port` as a socket address; false when `address` is no numeric address.
bool socketAddress(const char *address, const char *port, sockaddr_storage *out, socklen_t *length)
{
    std::memset(out, 0, sizeof *out);
    const auto number = static_cast<uint16_t>(std::atoi(port));
    auto *v4 = reinterpret_cast<sockaddr_in *>(out);
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(number);
        *length = sizeof(sockaddr_in);
        return true;
    }
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(out);
    if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(number);
        *length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

int resolve(const char *name, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, "443", &hints, &found) == 0)
        freeaddrinfo(found);
    return 0;
}

int connectTo(const char *address, const char *port)
{
    sockaddr_storage to;
    socklen_t length = 0;
    if (!socketAddress(address, port, &to, &length))
        return usage();
    const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        (void)connect(fd, reinterpret_cast<sockaddr *>(&to), length);
        close(fd);
    }
    return 0;
}

int sendTo(const char *address, const char *port, bool asMessage)
{
    sockaddr_storage to;
    socklen_t length = 0;
    if (!socketAddress(address, port, &to, &length))
        return usage();
    const int fd = socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    char byte = 'x';
    if (asMessage) {
        iovec part{&byte, 1};
        msghdr message{};
        message.msg_name = &to;
        message.msg_namelen = length;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        (void)sendmsg(fd, &message, MSG_DONTWAIT);
    } else {
        (void)sendto(fd, &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), length);
    }
    close(fd);
    return 0;
}

int connectLocal()
{
    char folder[] = "/tmp/netguard-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/socket", folder);
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int status = 1;
    if (server >= 0 && client >= 0 && bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && listen(server, 1) == 0 && connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        status = 0;
    close(client);
    close(server);
    unlink(address.sun_path);
    rmdir(folder);
    return status;
}

int spawn(char *self, int argc, char **argv)
{
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::string path = "/proc/self/exe";
        std::vector<char *> args{self};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(path.c_str(), args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return 1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    if (mode == "resolve" && argc == 3)
        return resolve(argv[2], 0);
    if (mode == "numeric" && argc == 3)
        return resolve(argv[2], AI_NUMERICHOST);
    if (mode == "hostbyname" && argc == 3) {
        (void)gethostbyname(argv[2]);
        return 0;
    }
    if (mode == "connect" && argc == 4)
        return connectTo(argv[2], argv[3]);
    if (mode == "send" && argc == 4)
        return sendTo(argv[2], argv[3], false);
    if (mode == "sendmsg" && argc == 4)
        return sendTo(argv[2], argv[3], true);
    if (mode == "unix" && argc == 2)
        return connectLocal();
    if (mode == "spawn" && argc > 2)
        return spawn(argv[0], argc - 2, argv + 2);
    return usage();
}
