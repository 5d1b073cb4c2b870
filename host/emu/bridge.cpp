// The local socket that lets `post` reach a running emulator.
#include "bridge.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "emu.h"
#include "wce/host.h"
#include "wce/host_input.h"

namespace emu {

namespace {

const char kPostHelp[] =
    "usage: quillora-emu post NAME\n"
    "Posts the registered window message NAME (for example \"Lyrics Setting Change\", which\n"
    "makes the plug-in read its settings again) to every top-level window of the emulator\n"
    "that is playing on the same device. Only the same user of this machine reaches it.\n";

constexpr size_t kMaxName = 255;

sockaddr_un SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw Error("the device folder's path is too long for its socket: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool ReadLine(int fd, std::string& line, size_t limit) {
    char c;
    while (line.size() <= limit) {
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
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
    for (UINT i = 0; i < count && i < windows.size(); ++i)
        if (!windows[i].parent && PostMessageW(windows[i].window, message, 0, 0)) ++reached;
    return reached;
}

} // namespace

std::string BridgeSocketPath() {
    return std::string(WceGetDeviceRoot()) + "/.wce/emu.sock";
}

BridgeServer::BridgeServer(std::function<void(const std::u16string&)> posted)
    : posted_(std::move(posted)), path_(BridgeSocketPath()) {
    const std::string folder = std::string(WceGetDeviceRoot()) + "/.wce";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("cannot create " + folder + ": " + std::strerror(errno));
    chmod(folder.c_str(), 0700);
    const sockaddr_un address = SocketAddress(path_);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw Error(std::string("cannot open a socket: ") + std::strerror(errno));
    // A socket file left by an emulator that ended without removing it is replaced; one that
    // answers belongs to a running emulator.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool running = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address),
                                               sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (running) {
        close(listener_);
        throw Error("another emulator is already playing on this device");
    }
    unlink(path_.c_str());
    const mode_t previous = umask(0177);
    const int bound = bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(previous);
    if (bound != 0 || chmod(path_.c_str(), 0600) != 0 || listen(listener_, 4) != 0 ||
        pipe(wake_) != 0) {
        const std::string why = std::strerror(errno);
        close(listener_);
        throw Error("cannot listen on " + path_ + ": " + why);
    }
    thread_ = std::thread([this] { Serve(); });
}

BridgeServer::~BridgeServer() {
    WriteAll(wake_[1], "x");
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
    unlink(path_.c_str());
}

void BridgeServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            peer.uid != getuid()) {
            WriteAll(client, "error: refused\n");
            close(client);
            continue;
        }
        // A slow or silent client cannot hold the emulator up for long.
        timeval timeout{2, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string name;
        if (!ReadLine(client, name, kMaxName) || name.empty()) {
            WriteAll(client, "error: a message name of 1 to 255 characters is expected\n");
        } else {
            const std::u16string wideName = FromUtf8(name);
            const int reached = Broadcast(wideName);
            if (reached >= 0 && posted_) posted_(wideName);
            WriteAll(client, reached < 0 ? std::string("error: not a message name\n")
                                         : "ok " + std::to_string(reached) + "\n");
        }
        close(client);
    }
}

int PostToRunningEmulator(const std::string& name) {
    if (name.empty() || name.size() > kMaxName || name.find('\n') != std::string::npos)
        throw Error("a message name of 1 to 255 characters on one line is expected");
    const std::string path = BridgeSocketPath();
    const sockaddr_un address = SocketAddress(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        throw Error("no emulator is playing on the device " + std::string(WceGetDeviceRoot()));
    }
    WriteAll(fd, name + "\n");
    std::string reply;
    const bool answered = ReadLine(fd, reply, 200);
    close(fd);
    if (!answered) throw Error("the emulator did not answer");
    if (!StartsWith(reply, "ok ")) throw Error("the emulator refused: " + reply);
    return std::stoi(reply.substr(3));
}

int RunPost(const std::vector<std::string>& args) {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kPostHelp;
        return 0;
    }
    if (args.size() != 1) Usage("post: one message name expected");
    const int reached = PostToRunningEmulator(args[0]);
    std::cout << "posted \"" << args[0] << "\" to " << reached << " windows\n";
    return 0;
}

} // namespace emu
