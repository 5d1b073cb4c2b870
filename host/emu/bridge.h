// The bridge between quillora-emu processes on one device: a running `play` listens on a
// Unix socket in the device root's ".wce" folder (the folder mode 0700, the socket 0600, and
// peers of another user are refused), and `post NAME` asks it to post the registered window
// message NAME to every top-level window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace emu {

// A request is the message name on one line: "NAME\n", 1 to 255 bytes of UTF-8 without NUL.
enum class PostRequest { Incomplete, Valid, Invalid };
// Reads the request from the bytes a client has sent so far; `name` is set for a valid one.
PostRequest ParsePostRequest(std::string_view bytes, std::u16string& name);

class BridgeServer {
public:
    // Starts listening; throws Error when another emulator already listens on the device.
    // `posted` runs on the server's thread after each message name has been posted.
    explicit BridgeServer(std::function<void(const std::u16string&)> posted);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

private:
    struct Client;
    void Serve();
    // Reads what the client sent and answers a whole request; true once it is answered.
    bool Receive(Client& client);
    std::function<void(const std::u16string&)> posted_;
    int folder_ = -1; // the ".wce" folder, which holds the socket
    int listener_ = -1;
    int wake_[2] = {-1, -1}; // closed at the write end to end Serve
    std::thread thread_;
};

// Sends NAME to the emulator running on the device; returns the number of windows reached.
// Throws Error when none is running, it does not answer in time or it refuses the name.
int PostToRunningEmulator(const std::string& name);

} // namespace emu
