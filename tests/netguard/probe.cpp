// Makes one network call for tst_netguard and exits 0 once the call has returned, whatever it
// answered; under the guard a call that would leave loopback never returns. What the call
// answered is its one line of standard output: "found" or "not found" for a lookup, "error N"
// (0 when it went through) for a connection or a datagram.
//
//   netguard_probe resolve NAME             getaddrinfo
//   netguard_probe numeric ADDRESS          getaddrinfo of numbers only (AI_NUMERICHOST)
//   netguard_probe resolveasync NAME        getaddrinfo_a, waited for
//   netguard_probe hostbyname NAME          gethostbyname
//   netguard_probe hostbyaddr ADDRESS       gethostbyaddr
//   netguard_probe nameinfo ADDRESS         getnameinfo
//   netguard_probe query NAME               res_query
//   netguard_probe search NAME              res_search
//   netguard_probe nquery NAME              res_nquery
//   netguard_probe querydomain NAME         res_querydomain, the name under "invalid"
//   netguard_probe nquerydomain NAME        res_nquerydomain, the same
//   netguard_probe sendquery NAME           res_send of a query message built for NAME
//   netguard_probe nsendquery NAME          res_nsend, the same
//   netguard_probe connect ADDRESS PORT     a TCP connection (IPv4 or IPv6)
//   netguard_probe rawconnect ADDRESS PORT  the same by the bare system call, past the C library
//   netguard_probe send ADDRESS PORT        one UDP datagram by sendto
//   netguard_probe sendmsg ADDRESS PORT     one UDP datagram by sendmsg
//   netguard_probe __connect ADDRESS PORT   a TCP connection by the C library's other name of connect
//   netguard_probe __sendmmsg ADDRESS PORT  one UDP datagram by the other name of sendmmsg
//   netguard_probe unix                     a connection to a local socket of its own
//   netguard_probe spawn ARGS...         runs itself with ARGS, that run's standard error
//                                        dropped, and exits as it did (128 + signal when killed)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The C library's other names of two of its calls; its headers declare neither.
extern "C" int __connect(int fd, const sockaddr *address, socklen_t length);
extern "C" int __sendmmsg(int fd, mmsghdr *messages, unsigned int count, int flags);

namespace {

int usage()
{
    std::fprintf(
        stderr,
        "usage: netguard_probe resolve|numeric|resolveasync|hostbyname|hostbyaddr|nameinfo|query|"
        "search|nquery|querydomain|nquerydomain|sendquery|nsendquery|connect|rawconnect|__connect|send|sendmsg|"
        "__sendmmsg|unix|spawn ...\n");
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

int tellFound(bool found)
{
    std::printf("%s\n", found ? "found" : "not found");
    return 0;
}

int tellError(int error)
{
    std::printf("error %d\n", error);
    return 0;
}

int resolve(const char *name, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo *found = nullptr;
    const bool ok = getaddrinfo(name, "443", &hints, &found) == 0;
    if (ok)
        freeaddrinfo(found);
    return tellFound(ok);
}

int resolveAsync(const char *name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    gaicb request{};
    request.ar_name = name;
    request.ar_request = &hints;
    gaicb *list[] = {&request};
    if (getaddrinfo_a(GAI_WAIT, list, 1, nullptr) != 0)
        return tellFound(false);
    const bool ok = gai_error(&request) == 0;
    if (ok)
        freeaddrinfo(request.ar_result);
    return tellFound(ok);
}

int hostByAddress(const char *address)
{
    sockaddr_storage as;
    socklen_t length = 0;
    if (!socketAddress(address, "0", &as, &length))
        return usage();
    if (as.ss_family == AF_INET)
        return tellFound(gethostbyaddr(&reinterpret_cast<sockaddr_in *>(&as)->sin_addr, sizeof(in_addr), AF_INET));
    return tellFound(gethostbyaddr(&reinterpret_cast<sockaddr_in6 *>(&as)->sin6_addr, sizeof(in6_addr), AF_INET6));
}

int nameInfo(const char *address)
{
    sockaddr_storage as;
    socklen_t length = 0;
    if (!socketAddress(address, "0", &as, &length))
        return usage();
    char host[NI_MAXHOST];
    return tellFound(getnameinfo(reinterpret_cast<sockaddr *>(&as), length, host, sizeof host, nullptr, 0, NI_NAMEREQD)
                     == 0);
}

// The resolver's own calls ask for the name's address record; the sending ones take a query
// message built for it.
int query(const std::string &how, const char *name)
{
    unsigned char answer[512];
    unsigned char message[512];
    int size = -1;
    if (how == "query") {
        size = res_query(name, ns_c_in, ns_t_a, answer, sizeof answer);
    } else if (how == "search") {
        size = res_search(name, ns_c_in, ns_t_a, answer, sizeof answer);
    } else if (how == "querydomain") {
        size = res_querydomain(name, "invalid", ns_c_in, ns_t_a, answer, sizeof answer);
    } else if (how == "sendquery") {
        const int length = res_mkquery(ns_o_query, name, ns_c_in, ns_t_a, nullptr, 0, nullptr, message, sizeof message);
        if (length > 0)
            size = res_send(message, length, answer, sizeof answer);
    } else {
        struct __res_state state {};
        if (res_ninit(&state) == 0) {
            if (how == "nquery") {
                size = res_nquery(&state, name, ns_c_in, ns_t_a, answer, sizeof answer);
            } else if (how == "nquerydomain") {
                size = res_nquerydomain(&state, name, "invalid", ns_c_in, ns_t_a, answer, sizeof answer);
            } else {
                const int length = res_nmkquery(&state, ns_o_query, name, ns_c_in, ns_t_a, nullptr, 0, nullptr, message,
                                                sizeof message);
                if (length > 0)
                    size = res_nsend(&state, message, length, answer, sizeof answer);
            }
            res_nclose(&state);
        }
    }
    return tellFound(size > 0);
}

enum class Connect { Library, OtherName, SystemCall };

// Connects without blocking and waits (a few seconds at most) for the answer.
int connectTo(const char *address, const char *port, Connect how)
{
    sockaddr_storage to;
    socklen_t length = 0;
    if (!socketAddress(address, port, &to, &length))
        return usage();
    const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return tellError(errno);
    const auto *at = reinterpret_cast<sockaddr *>(&to);
    const long rc = how == Connect::SystemCall ? syscall(SYS_connect, fd, at, length)
        : how == Connect::OtherName            ? __connect(fd, at, length)
                                               : connect(fd, at, length);
    int error = rc == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        socklen_t size = sizeof error;
        if (poll(&p, 1, 5000) == 1)
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
    close(fd);
    return tellError(error);
}

enum class Send { To, Message, Messages };

int sendTo(const char *address, const char *port, Send how)
{
    sockaddr_storage to;
    socklen_t length = 0;
    if (!socketAddress(address, port, &to, &length))
        return usage();
    const int fd = socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return tellError(errno);
    char byte = 'x';
    ssize_t sent = -1;
    if (how != Send::To) {
        iovec part{&byte, 1};
        mmsghdr message{};
        message.msg_hdr.msg_name = &to;
        message.msg_hdr.msg_namelen = length;
        message.msg_hdr.msg_iov = &part;
        message.msg_hdr.msg_iovlen = 1;
        sent = how == Send::Message ? sendmsg(fd, &message.msg_hdr, MSG_DONTWAIT)
                                    : __sendmmsg(fd, &message, 1, MSG_DONTWAIT);
    } else {
        sent = sendto(fd, &byte, 1, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), length);
    }
    const int error = sent < 0 ? errno : 0;
    close(fd);
    return tellError(error);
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
    if (mode == "resolveasync" && argc == 3)
        return resolveAsync(argv[2]);
    if (mode == "hostbyname" && argc == 3)
        return tellFound(gethostbyname(argv[2]));
    if (mode == "hostbyaddr" && argc == 3)
        return hostByAddress(argv[2]);
    if (mode == "nameinfo" && argc == 3)
        return nameInfo(argv[2]);
    const bool resolver = mode == "query" || mode == "search" || mode == "nquery" || mode == "querydomain"
        || mode == "nquerydomain" || mode == "sendquery" || mode == "nsendquery";
    if (resolver && argc == 3)
        return query(mode, argv[2]);
    if (mode == "connect" && argc == 4)
        return connectTo(argv[2], argv[3], Connect::Library);
    if (mode == "rawconnect" && argc == 4)
        return connectTo(argv[2], argv[3], Connect::SystemCall);
    if (mode == "__connect" && argc == 4)
        return connectTo(argv[2], argv[3], Connect::OtherName);
    if (mode == "send" && argc == 4)
        return sendTo(argv[2], argv[3], Send::To);
    if (mode == "sendmsg" && argc == 4)
        return sendTo(argv[2], argv[3], Send::Message);
    if (mode == "__sendmmsg" && argc == 4)
        return sendTo(argv[2], argv[3], Send::Messages);
    if (mode == "unix" && argc == 2)
        return connectLocal();
    if (mode == "spawn" && argc > 2)
        return spawn(argv[0], argc - 2, argv + 2);
    return usage();
}
