// Keeps the test suite on loopback. CTest preloads this library into every test program, and the
// clients, daemons and tools a test starts inherit it: a name lookup (getaddrinfo, getaddrinfo_a,
// gethostbyname) of anything but a loopback name or a numeric address, a reverse lookup
// (getnameinfo, gethostbyaddr) of an address outside loopback, any query of the resolver's own
// (res_query, res_search, res_querydomain, res_send and their res_n forms: they always ask the
// system's name server), or a connection or datagram (connect, sendto, sendmsg, sendmmsg, and
// __connect and __sendmmsg, the C library's other names of two of them) to an address outside
// 127.0.0.0/8 and ::1, is stopped before it leaves: the process writes one line starting "NETWORK GUARD:"
// and aborts. Local sockets (AF_UNIX: D-Bus, the keyring, X) and the kernel's own (AF_NETLINK)
// pass.
//
// A preloaded library sees only calls through the C library's exported functions: a raw system
// call, io_uring, or the C library's own internal calls pass unseen. Where the machine allows it,
// scripts/test therefore also runs the suite in a network namespace that holds only loopback.
//
// The line also goes to the standard error of the process the test started with (CTest's own
// pipe), so that a client whose output the test reads or drops still fails the test: CTest fails
// every test whose output holds "NETWORK GUARD:". A test that needs the network on purpose says
// so with NUVEXA_NETWORK_ALLOWED=1 in its environment.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kAllowVariable = "NUVEXA_NETWORK_ALLOWED";
// Where a descendant writes its line besides its own standard error.
constexpr const char *kReportVariable = "NUVEXA_NETWORK_GUARD_REPORT";

bool guarding()
{
    const char *allow = std::getenv(kAllowVariable);
    return !(allow && allow[0] == '1');
}

// The first process of the test names its standard error for all that it starts.
__attribute__((constructor)) void noteFirstProcess()
{
    if (std::getenv(kReportVariable))
        return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd/2", int(getpid()));
    setenv(kReportVariable, path, 0);
}

void writeAll(int fd, const char *text, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= size_t(n);
    }
}

bool sameFile(int a, int b)
{
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

[[noreturn]] void refuse(const char *call, const char *target)
{
    char program[256] = "?";
    if (const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1); n > 0)
        program[n] = '\0';
    char line[1024];
    const int size = std::snprintf(line, sizeof line,
                                   "NETWORK GUARD: %s (pid %d) called %s for %s, outside loopback: tests stay on "
                                   "127.0.0.1 (a test that must go out sets %s=1)\n",
                                   program, int(getpid()), call, target, kAllowVariable);
    const size_t length = size < 0 ? 0 : std::min(size_t(size), sizeof line - 1);
    writeAll(STDERR_FILENO, line, length);
    if (const char *report = std::getenv(kReportVariable)) {
        const int fd = open(report, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            if (!sameFile(fd, STDERR_FILENO))
                writeAll(fd, line, length);
            close(fd);
        }
    }
    std::abort();
}

bool loopbackName(const char *name)
{
    for (const char *known : {"localhost", "localhost.", "localhost.localdomain", "ip6-localhost", "ip6-loopback"})
        if (strcasecmp(name, known) == 0)
            return true;
    return false;
}

bool loopbackV4(in_addr address) { return (ntohl(address.s_addr) >> 24) == 127; }

bool loopbackV6(const in6_addr &address)
{
    if (IN6_IS_ADDR_LOOPBACK(&address))
        return true;
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        in_addr v4;
        std::memcpy(&v4, &address.s6_addr[12], sizeof v4);
        return loopbackV4(v4);
    }
    return false;
}

// A host name as a resolver gets it: a loopback name, or a numeric address on loopback (a
// numeric address is not looked up, but where it points is where the connection goes).
bool loopbackHost(const char *name)
{
    if (loopbackName(name))
        return true;
    in_addr v4;
    if (inet_aton(name, &v4))
        return loopbackV4(v4);
    in6_addr v6;
    if (inet_pton(AF_INET6, name, &v6) == 1)
        return loopbackV6(v6);
    return false;
}

// "ADDRESS port N", without the port where there is none (the address of a reverse lookup).
void describe(char *out, size_t outSize, const char *address, unsigned port)
{
    if (port)
        std::snprintf(out, outSize, "%s port %u", address, port);
    else
        std::snprintf(out, outSize, "%s", address);
}

// Describes `address` into `out` and tells whether it stays on the machine.
bool staysLocal(const sockaddr *address, socklen_t length, char *out, size_t outSize)
{
    std::snprintf(out, outSize, "an address of family %d", address ? int(address->sa_family) : -1);
    if (!address || length < socklen_t(sizeof(sa_family_t)))
        return true;
    switch (address->sa_family) {
    case AF_UNSPEC:  // dissolves a datagram socket's association
    case AF_UNIX:
    case AF_NETLINK: return true;
    case AF_INET: {
        if (length < socklen_t(sizeof(sockaddr_in)))
            return false;
        sockaddr_in v4;
        std::memcpy(&v4, address, sizeof v4);
        char text[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        describe(out, outSize, text, ntohs(v4.sin_port));
        return loopbackV4(v4.sin_addr);
    }
    case AF_INET6: {
        if (length < socklen_t(sizeof(sockaddr_in6)))
            return false;
        sockaddr_in6 v6;
        std::memcpy(&v6, address, sizeof v6);
        char text[INET6_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        char bracketed[INET6_ADDRSTRLEN + 2];
        std::snprintf(bracketed, sizeof bracketed, "[%s]", text);
        describe(out, outSize, bracketed, ntohs(v6.sin6_port));
        return loopbackV6(v6.sin6_addr);
    }
    default: return false;
    }
}

void checkAddress(const char *call, const sockaddr *address, socklen_t length)
{
    char target[128];
    if (!staysLocal(address, length, target, sizeof target) && guarding())
        refuse(call, target);
}

// Each addressed datagram of a batch, as one sent alone would be.
void checkMessages(const char *call, const struct mmsghdr *messages, unsigned int count)
{
    for (unsigned int i = 0; messages && i < count; ++i)
        if (messages[i].msg_hdr.msg_name)
            checkAddress(call, static_cast<const sockaddr *>(messages[i].msg_hdr.msg_name),
                         messages[i].msg_hdr.msg_namelen);
}

void checkName(const char *call, const char *name)
{
    if (name && !loopbackHost(name) && guarding())
        refuse(call, name);
}

// The resolver's own queries go to the system's name server whatever the name, /etc/hosts unread.
void checkQuery(const char *call, const char *name)
{
    if (guarding())
        refuse(call, name ? name : "(no name)");
}

// The name a query message (as res_send takes it) asks about: its first question's, as dotted
// text, or a word for the message when it holds none that can be read.
void questionName(const unsigned char *message, int length, char *out, size_t outSize)
{
    constexpr size_t kHeader = 12;
    std::snprintf(out, outSize, "a query message");
    if (!message || length <= int(kHeader) || outSize < 2)
        return;
    char name[256];
    size_t used = 0;
    for (size_t at = kHeader; at < size_t(length);) {
        const size_t label = message[at++];
        if (label == 0) {
            if (used == 0)
                name[used++] = '.';
            name[used] = '\0';
            std::snprintf(out, outSize, "%s", name);
            return;
        }
        // A compressed or overlong label: no question of a query as the resolver builds one.
        if (label > 63 || at + label > size_t(length) || used + label + 2 > sizeof name)
            return;
        if (used)
            name[used++] = '.';
        for (size_t i = 0; i < label; ++i) {
            const unsigned char c = message[at + i];
            name[used++] = c > 0x20 && c < 0x7f ? char(c) : '?';
        }
        at += label;
    }
}

void checkMessage(const char *call, const unsigned char *message, int length)
{
    if (!guarding())
        return;
    char name[256];
    questionName(message, length, name, sizeof name);
    refuse(call, name);
}

// The raw address of a reverse lookup (`type` AF_INET or AF_INET6), judged as a connection to it.
void checkRawAddress(const char *call, const void *address, socklen_t length, int type)
{
    sockaddr_storage as{};
    socklen_t asLength = 0;
    if (type == AF_INET && address && length >= socklen_t(sizeof(in_addr))) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&as);
        v4->sin_family = AF_INET;
        std::memcpy(&v4->sin_addr, address, sizeof v4->sin_addr);
        asLength = sizeof *v4;
    } else if (type == AF_INET6 && address && length >= socklen_t(sizeof(in6_addr))) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&as);
        v6->sin6_family = AF_INET6;
        std::memcpy(&v6->sin6_addr, address, sizeof v6->sin6_addr);
        asLength = sizeof *v6;
    } else {
        as.ss_family = sa_family_t(type);
        asLength = sizeof as;
    }
    checkAddress(call, reinterpret_cast<const sockaddr *>(&as), asLength);
}

// The library's own definition of `name`, the one this library stands in front of.
template <typename F>
F original(std::atomic<F> &kept, const char *name)
{
    F f = kept.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        if (!f) {
            char line[160];
            const int size = std::snprintf(line, sizeof line, "NETWORK GUARD: no %s to call\n", name);
            writeAll(STDERR_FILENO, line, size < 0 ? 0 : size_t(size));
            std::abort();
        }
        kept.store(f, std::memory_order_release);
    }
    return f;
}

}  // namespace

extern "C" {

int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    using F = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static std::atomic<F> real{nullptr};
    // A lookup of numbers only asks nobody; where they point is checked at the connection.
    if (!hints || !(hints->ai_flags & AI_NUMERICHOST))
        checkName("getaddrinfo", node);
    return original(real, "getaddrinfo")(node, service, hints, res);
}

struct hostent *gethostbyname(const char *name)
{
    using F = struct hostent *(*)(const char *);
    static std::atomic<F> real{nullptr};
    checkName("gethostbyname", name);
    return original(real, "gethostbyname")(name);
}

struct hostent *gethostbyname2(const char *name, int af)
{
    using F = struct hostent *(*)(const char *, int);
    static std::atomic<F> real{nullptr};
    checkName("gethostbyname2", name);
    return original(real, "gethostbyname2")(name, af);
}

int gethostbyname_r(const char *name, struct hostent *ret, char *buf, size_t buflen, struct hostent **result,
                    int *h_errnop)
{
    using F = int (*)(const char *, struct hostent *, char *, size_t, struct hostent **, int *);
    static std::atomic<F> real{nullptr};
    checkName("gethostbyname_r", name);
    return original(real, "gethostbyname_r")(name, ret, buf, buflen, result, h_errnop);
}

int gethostbyname2_r(const char *name, int af, struct hostent *ret, char *buf, size_t buflen, struct hostent **result,
                     int *h_errnop)
{
    using F = int (*)(const char *, int, struct hostent *, char *, size_t, struct hostent **, int *);
    static std::atomic<F> real{nullptr};
    checkName("gethostbyname2_r", name);
    return original(real, "gethostbyname2_r")(name, af, ret, buf, buflen, result, h_errnop);
}

int getaddrinfo_a(int mode, struct gaicb *list[], int count, struct sigevent *notify)
{
    using F = int (*)(int, struct gaicb *[], int, struct sigevent *);
    static std::atomic<F> real{nullptr};
    for (int i = 0; list && i < count; ++i) {
        const gaicb *request = list[i];
        if (request && !(request->ar_request && (request->ar_request->ai_flags & AI_NUMERICHOST)))
            checkName("getaddrinfo_a", request->ar_name);
    }
    return original(real, "getaddrinfo_a")(mode, list, count, notify);
}

int getnameinfo(const struct sockaddr *address, socklen_t length, char *host, socklen_t hostLength, char *service,
                socklen_t serviceLength, int flags)
{
    using F = int (*)(const struct sockaddr *, socklen_t, char *, socklen_t, char *, socklen_t, int);
    static std::atomic<F> real{nullptr};
    // Only a host name asked for, and not as numbers, is looked up.
    if (host && hostLength > 0 && !(flags & NI_NUMERICHOST))
        checkAddress("getnameinfo", address, length);
    return original(real, "getnameinfo")(address, length, host, hostLength, service, serviceLength, flags);
}

struct hostent *gethostbyaddr(const void *address, socklen_t length, int type)
{
    using F = struct hostent *(*)(const void *, socklen_t, int);
    static std::atomic<F> real{nullptr};
    checkRawAddress("gethostbyaddr", address, length, type);
    return original(real, "gethostbyaddr")(address, length, type);
}

int gethostbyaddr_r(const void *address, socklen_t length, int type, struct hostent *ret, char *buf, size_t buflen,
                    struct hostent **result, int *h_errnop)
{
    using F = int (*)(const void *, socklen_t, int, struct hostent *, char *, size_t, struct hostent **, int *);
    static std::atomic<F> real{nullptr};
    checkRawAddress("gethostbyaddr_r", address, length, type);
    return original(real, "gethostbyaddr_r")(address, length, type, ret, buf, buflen, result, h_errnop);
}

// The resolver's calls, under their names since the C library took them in and under the older
// "__res_" ones that programs built before then still call.
int res_query(const char *name, int klass, int type, unsigned char *answer, int size)
{
    using F = int (*)(const char *, int, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkQuery("res_query", name);
    return original(real, "res_query")(name, klass, type, answer, size);
}
int __res_query(const char *, int, int, unsigned char *, int) __attribute__((alias("res_query")));

int res_search(const char *name, int klass, int type, unsigned char *answer, int size)
{
    using F = int (*)(const char *, int, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkQuery("res_search", name);
    return original(real, "res_search")(name, klass, type, answer, size);
}
int __res_search(const char *, int, int, unsigned char *, int) __attribute__((alias("res_search")));

int res_nquery(res_state state, const char *name, int klass, int type, unsigned char *answer, int size)
{
    using F = int (*)(res_state, const char *, int, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkQuery("res_nquery", name);
    return original(real, "res_nquery")(state, name, klass, type, answer, size);
}
int __res_nquery(res_state, const char *, int, int, unsigned char *, int) __attribute__((alias("res_nquery")));

int res_nsearch(res_state state, const char *name, int klass, int type, unsigned char *answer, int size)
{
    using F = int (*)(res_state, const char *, int, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkQuery("res_nsearch", name);
    return original(real, "res_nsearch")(state, name, klass, type, answer, size);
}
int __res_nsearch(res_state, const char *, int, int, unsigned char *, int) __attribute__((alias("res_nsearch")));

int res_querydomain(const char *name, const char *domain, int klass, int type, unsigned char *answer, int size)
{
    using F = int (*)(const char *, const char *, int, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkQuery("res_querydomain", name);
    return original(real, "res_querydomain")(name, domain, klass, type, answer, size);
}
int __res_querydomain(const char *, const char *, int, int, unsigned char *, int)
    __attribute__((alias("res_querydomain")));

int res_nquerydomain(res_state state, const char *name, const char *domain, int klass, int type, unsigned char *answer,
                     int size)
{
    using F = int (*)(res_state, const char *, const char *, int, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkQuery("res_nquerydomain", name);
    return original(real, "res_nquerydomain")(state, name, domain, klass, type, answer, size);
}
int __res_nquerydomain(res_state, const char *, const char *, int, int, unsigned char *, int)
    __attribute__((alias("res_nquerydomain")));

// A query message the caller built itself, sent as it is to the system's name server.
int res_send(const unsigned char *message, int length, unsigned char *answer, int size)
{
    using F = int (*)(const unsigned char *, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkMessage("res_send", message, length);
    return original(real, "res_send")(message, length, answer, size);
}
int __res_send(const unsigned char *, int, unsigned char *, int) __attribute__((alias("res_send")));

int res_nsend(res_state state, const unsigned char *message, int length, unsigned char *answer, int size)
{
    using F = int (*)(res_state, const unsigned char *, int, unsigned char *, int);
    static std::atomic<F> real{nullptr};
    checkMessage("res_nsend", message, length);
    return original(real, "res_nsend")(state, message, length, answer, size);
}
int __res_nsend(res_state, const unsigned char *, int, unsigned char *, int) __attribute__((alias("res_nsend")));

int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    using F = int (*)(int, const struct sockaddr *, socklen_t);
    static std::atomic<F> real{nullptr};
    checkAddress("connect", address, length);
    return original(real, "connect")(fd, address, length);
}

// The C library exports its connection and multi-datagram calls under a second name too, which a
// program can link to as well as to the first: each is stopped as its plain name is.
int __connect(int fd, const struct sockaddr *address, socklen_t length)
{
    using F = int (*)(int, const struct sockaddr *, socklen_t);
    static std::atomic<F> real{nullptr};
    checkAddress("__connect", address, length);
    return original(real, "__connect")(fd, address, length);
}

ssize_t sendto(int fd, const void *buf, size_t size, int flags, const struct sockaddr *address, socklen_t length)
{
    using F = ssize_t (*)(int, const void *, size_t, int, const struct sockaddr *, socklen_t);
    static std::atomic<F> real{nullptr};
    if (address)
        checkAddress("sendto", address, length);
    return original(real, "sendto")(fd, buf, size, flags, address, length);
}

ssize_t sendmsg(int fd, const struct msghdr *message, int flags)
{
    using F = ssize_t (*)(int, const struct msghdr *, int);
    static std::atomic<F> real{nullptr};
    if (message && message->msg_name)
        checkAddress("sendmsg", static_cast<const sockaddr *>(message->msg_name), message->msg_namelen);
    return original(real, "sendmsg")(fd, message, flags);
}

int sendmmsg(int fd, struct mmsghdr *messages, unsigned int count, int flags)
{
    using F = int (*)(int, struct mmsghdr *, unsigned int, int);
    static std::atomic<F> real{nullptr};
    checkMessages("sendmmsg", messages, count);
    return original(real, "sendmmsg")(fd, messages, count, flags);
}

int __sendmmsg(int fd, struct mmsghdr *messages, unsigned int count, int flags)
{
    using F = int (*)(int, struct mmsghdr *, unsigned int, int);
    static std::atomic<F> real{nullptr};
    checkMessages("__sendmmsg", messages, count);
    return original(real, "__sendmmsg")(fd, messages, count, flags);
}

}  // extern "C"
