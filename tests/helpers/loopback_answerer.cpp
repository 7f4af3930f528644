// A stand-in back end for the readiness tests: listens on ADDRESS at a port the system picks,
// prints that port on standard output, and answers every connection with a 200 status line.
// With "child" as second argument the listening socket lives only in a child process that it
// forks (which ends with it), so the answer comes from a process the started one started.
//
//   loopback_answerer 127.0.0.1|0.0.0.0|::|::1 [child]
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* call) {
    std::fprintf(stderr, "loopback_answerer: %s: %s\n", call, std::strerror(errno));
    std::_Exit(2);
}

int listen_on(const std::string& address, unsigned short& port) {
    const bool ipv6 = address.find(':') != std::string::npos;
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
        const int v6_only = 0;
        (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
        sockaddr_in6 bound{};
        bound.sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, address.c_str(), &bound.sin6_addr) != 1)
            fail("inet_pton");
        std::memcpy(&storage, &bound, sizeof bound);
        length = sizeof bound;
    } else {
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1)
            fail("inet_pton");
        std::memcpy(&storage, &bound, sizeof bound);
        length = sizeof bound;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0)
        fail("bind");
    if (::listen(fd, 16) != 0)
        fail("listen");
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        fail("getsockname");
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

[[noreturn]] void serve(int listener) {
    constexpr char reply[] = "HTTP/1.0 200 OK\r\n\r\n";
    for (;;) {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            fail("accept");
        }
        std::string request;
        char buffer[256];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        (void)::send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(connection);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    unsigned short port = 0;
    int listener = listen_on(argv[1], port);
    if (argc > 2 && std::string(argv[2]) == "child") {
        pid_t child = ::fork();
        if (child < 0)
            fail("fork");
        if (child == 0) {
            (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
            serve(listener);
        }
        ::close(listener);
        std::printf("%u\n", port);
        std::fflush(stdout);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return 0;
    }
    std::printf("%u\n", port);
    std::fflush(stdout);
    serve(listener);
}
