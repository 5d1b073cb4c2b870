// The local socket that lets `post` reach a running emulator.
#include "bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "emu.h"
#include "wce/host.h"
#include "wce/host_input.h"

namespace emu {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Passes a message name between processes through a Unix stream socket in the device root's
// private folder and posts it to the top-level windows of the listening emulator. BridgeServer's
// constructor claims the folder, binds the socket and starts a thread on Serve, which polls and
// hands readable clients to Receive to parse, broadcast and answer. PostToRunningEmulator is the
// other end: it sends one line and waits for one line back, "ok N" or "error: ...". Closing the
// write end of the wake pipe ends Serve, and the destructor joins the thread before closing the
// descriptors Serve uses.
const char kPostHelp[] =
    "Posts the registered window message NAME (for example \"Lyrics Setting Change\", which\n"
    "makes the plug-in read its settings again) to every top-level window of the emulator\n"
    "that is playing on the same device. Only the same user of this machine reaches it.";

// Bytes of UTF-8 without the newline. Receive's buffer is one byte larger, so the longest request
// with its newline fits in one read.
constexpr size_t kMaxName = 255;
const char kSocketName[] = "emu.sock";
// How long a client has to send its request, and how many are served at once; others wait
// in the listener's queue.
constexpr auto kRequestTime = std::chrono::seconds(2);
constexpr size_t kMaxClients = 16;
// How long `post` waits for the emulator to take the request and answer.
constexpr auto kAnswerTime = std::chrono::seconds(5);

// Closes the descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string PrivateFolder() {
    return std::string(WceGetDeviceRoot()) + "/.wce";
}

// The socket's address reaches it through the folder's descriptor, so that a device folder
// of any length fits in sun_path and no thread's working directory changes.
sockaddr_un SocketAddress(int folder) {
    // With folder 7 the path reads /proc/self/fd/7/emu.sock. It is resolved in the calling
    // process, so the descriptor must stay open until bind or connect has returned.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder,
                  kSocketName);
    return address;
}

// A socket connected to the one in the folder, or -1 with errno set. The send time-out also
// bounds a connect that waits for room in the queue of a listener that does not accept.
int Connect(int folder) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const timeval limit{std::chrono::seconds(kAnswerTime).count(), 0};
    const sockaddr_un address = SocketAddress(folder);
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    // close may change errno, and the callers tell a full queue (EAGAIN) from no listener by it.
    const int why = errno;
    close(fd);
    errno = why;
    return -1;
}

// Sends without raising SIGPIPE when the peer has gone; a peer that went misses the text.
void Send(int fd, const std::string& text) {
    // send may take only part of the text: if 2 of the 5 bytes of "ok 3\n" go, the next round
    // starts at byte 2. The sockets Serve accepts are non-blocking, so a client that does not read
    // loses the rest instead of holding up the thread.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += size_t(put);
    }
}

// Posts the message to every top-level window; the number reached.
int Broadcast(const std::u16string& name) {
    const UINT message = RegisterWindowMessageW(name.c_str());
    if (!message) return -1;
    std::vector<WceWindowInfo> windows(256);
    const UINT count = WceListWindows(windows.data(), UINT(windows.size()));
    int reached = 0;
    // The index is bounded by the array as well as by the count, so a count above 256 is cut off
    // there. A window counts once its message is queued, not once it is handled.
    for (UINT i = 0; i < count && i < windows.size(); ++i)
        if (!windows[i].parent && PostMessageW(windows[i].window, message, 0, 0)) ++reached;
    return reached;
}

} // namespace

PostRequest ParsePostRequest(std::string_view bytes, std::u16string& name) {
    const size_t end = bytes.find('\n');
    // 255 bytes without a newline may still become valid with the next byte; 256 cannot, so a
    // client that never sends a newline is refused early.
    if (end == std::string_view::npos)
        return bytes.size() > kMaxName ? PostRequest::Invalid : PostRequest::Incomplete;
    const std::string_view line = bytes.substr(0, end);
    if (line.empty() || line.size() > kMaxName || line.find('\0') != std::string_view::npos)
        return PostRequest::Invalid;
    name = FromUtf8(line);
    return PostRequest::Valid;
}

// Serve owns fd and closes it. The deadline is fixed when the client is accepted, so sending byte
// by byte does not extend it, and received gathers the pieces of a request that arrives split.
struct BridgeServer::Client {
    int fd;
    SteadyClock::time_point deadline;
    std::string received;
};

BridgeServer::BridgeServer(std::function<void(const std::u16string&)> posted)
    : posted_(std::move(posted)) {
    const std::string folder = PrivateFolder();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("cannot create " + folder + ": " + std::strerror(errno));
    folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 || fchmod(folder_, 0700) != 0) {
        const std::string why = std::strerror(errno);
        if (folder_ >= 0) close(folder_);
        throw Error("cannot open " + folder + ": " + why);
    }
    // A socket file left by an emulator that ended without removing it is replaced; one that
    // answers, or keeps its queue full, belongs to a running emulator.
    const int probe = Connect(folder_);
    if (probe >= 0 || errno == EAGAIN) {
        if (probe >= 0) close(probe);
        close(folder_);
        throw Error("another emulator is already playing on this device");
    }
    // bind fails when the name exists, so the old file must go first. The result is ignored
    // because there may be no file.
    unlinkat(folder_, kSocketName, 0);
    const sockaddr_un address = SocketAddress(folder_);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The folder is the owner's alone, so the socket's mode can be narrowed after binding.
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        fchmodat(folder_, kSocketName, 0600, 0) != 0 || listen(listener_, kMaxClients) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        if (listener_ >= 0) close(listener_);
        close(folder_);
        throw Error("cannot listen on " + folder + "/" + kSocketName + ": " + why);
    }
    thread_ = std::thread([this] { Serve(); });
}

BridgeServer::~BridgeServer() {
    // With the write end closed, poll reports a hang-up on wake_[0] and Serve leaves its loop. A
    // request being handled, with its posted_ call, is finished before join returns, so what the
    // callback captured must live until then.
    close(wake_[1]);
    thread_.join();
    close(wake_[0]);
    close(listener_);
    unlinkat(folder_, kSocketName, 0);
    close(folder_);
}

bool BridgeServer::Receive(Client& client) {
    char buffer[kMaxName + 1];
    const ssize_t got = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (got > 0) client.received.append(buffer, size_t(got));
    std::u16string name;
    const PostRequest request = ParsePostRequest(client.received, name);
    // A read of 0 bytes means the client will send no more, so an incomplete line is then answered
    // as an error instead of waited for.
    if (request == PostRequest::Incomplete && got > 0) return false;
    if (request != PostRequest::Valid) {
        Send(client.fd, "error: a message name of 1 to 255 characters is expected\n");
        return true;
    }
    const int reached = Broadcast(name);
    // The callback runs before the answer goes out, so a client that reads "ok 2" knows it has
    // already returned.
    if (reached >= 0 && posted_) posted_(name);
    Send(client.fd, reached < 0 ? std::string("error: not a message name\n")
                                : "ok " + std::to_string(reached) + "\n");
    return true;
}

// Serves every client at once: each has a little time to send its request, so a slow or
// silent one holds up no other.
void BridgeServer::Serve() {
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    for (;;) {
        // Slot 0 is the wake pipe, slot 1 the listener and slot i + 2 client i. At 16 clients the
        // listener asks for no events, which leaves new connections in its queue.
        fds.assign({{wake_[0], POLLIN, 0},
                    {listener_, short(clients.size() < kMaxClients ? POLLIN : 0), 0}});
        auto nearest = SteadyClock::time_point::max();
        for (const Client& client : clients) {
            fds.push_back({client.fd, POLLIN, 0});
            nearest = std::min(nearest, client.deadline);
        }
        int timeoutMs = -1;
        if (!clients.empty()) {
            // Rounded up, so that 0.3 ms left waits 1 ms instead of turning into 0 and spinning
            // until the deadline. A deadline already past gives 0, and with no clients -1 waits
            // without limit.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(nearest - SteadyClock::now());
            timeoutMs = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        const auto now = SteadyClock::now();
        // Backwards, because erase shifts only the clients behind i, which are done, and the rest
        // still match their slots in fds.
        for (size_t i = clients.size(); i-- > 0;) {
            Client& client = clients[i];
            bool done = fds[i + 2].revents && Receive(client);
            if (!done && now >= client.deadline) {
                Send(client.fd, "error: no message name in time\n");
                done = true;
            }
            if (done) {
                close(client.fd);
                clients.erase(clients.begin() + std::ptrdiff_t(i));
            }
        }
        if (!(fds[1].revents & POLLIN)) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
            Send(fd, "error: refused\n");
            close(fd);
            continue;
        }
        clients.push_back({fd, now + kRequestTime, {}});
    }
    for (const Client& client : clients)
        close(client.fd);
}

int PostToRunningEmulator(const std::string& name) {
    std::u16string wideName;
    if (ParsePostRequest(name + "\n", wideName) != PostRequest::Valid)
        throw Error("a message name of 1 to 255 characters on one line is expected");
    const std::string device = WceGetDeviceRoot();
    const std::string notPlaying = "no emulator is playing on the device " + device;
    const Descriptor folder{open(PrivateFolder().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (folder.fd < 0) throw Error(notPlaying);
    const std::string late = "the emulator playing on the device " + device +
                             " did not answer within " +
                             std::to_string(std::chrono::seconds(kAnswerTime).count()) + " s";
    const Descriptor socket{Connect(folder.fd)};
    if (socket.fd < 0) throw Error(errno == EAGAIN ? late : notPlaying);
    const auto deadline = SteadyClock::now() + kAnswerTime;
    // Send reports no failure; a lost request shows below as a closed connection or a time-out.
    Send(socket.fd, name + "\n");
    std::string reply;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        pollfd readable{socket.fd, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&readable, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) throw Error(late);
        char buffer[256];
        const ssize_t got = recv(socket.fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw Error("the emulator closed the connection without an answer");
        reply.append(buffer, size_t(got));
        const size_t end = reply.find('\n');
        if (end != std::string::npos) {
            reply.resize(end);
            break;
        }
        if (reply.size() > 256) throw Error("the emulator gave an answer that is not understood");
    }
    if (StartsWith(reply, "ok ")) {
        int reached = 0;
        const char* last = reply.data() + reply.size();
        // The number starts after the 3 characters of "ok " and must fill the rest: "ok 12" gives
        // 12, while "ok 12x" falls through to the error at the end.
        const auto [end, error] = std::from_chars(reply.data() + 3, last, reached);
        if (error == std::errc() && end == last) return reached;
    }
    if (StartsWith(reply, "error: ")) throw Error("the emulator refused: " + reply.substr(7));
    throw Error("the emulator gave an answer that is not understood: " + reply);
}

CommandRun DefinePost(CLI::App& command) {
    command.footer(kPostHelp);
    // The parser writes the string after this function has returned and the command reads it later
    // still, so the returned function shares its ownership.
    const auto name = std::make_shared<std::string>();
    command.add_option("NAME", *name, "the message's name")
        ->type_name("")
        ->required()
        ->check([](const std::string& text) {
            // Usage throws, so only a valid name reaches the return; the empty string tells CLI11
            // that the check passed.
            std::u16string checked;
            if (ParsePostRequest(text + "\n", checked) != PostRequest::Valid)
                Usage("a message name of 1 to 255 characters on one line is expected");
            return std::string();
        });
    return [name]() {
        const int reached = PostToRunningEmulator(*name);
        std::cout << "posted \"" << *name << "\" to " << reached << " windows\n";
        return 0;
    };
}

} // namespace emu
