// The bridge between quillora-emu processes on one device: a running `play` listens on a
// Unix socket in the device root's ".wce" folder (the folder mode 0700, the socket 0600, and
// peers of another user are refused), and `post NAME` asks it to post the registered window
// message NAME to every top-level window.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace emu {

// The socket's host path for the current device root.
std::string BridgeSocketPath();

class BridgeServer {
public:
    // Starts listening; throws Error when another emulator already listens on the device.
    // `posted` runs on the server's thread after each message name has been posted.
    explicit BridgeServer(std::function<void(const std::u16string&)> posted);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

private:
    void Serve();
    std::function<void(const std::u16string&)> posted_;
    int listener_ = -1;
    int wake_[2] = {-1, -1}; // written to end Serve
    std::string path_;
    std::thread thread_;
};

// Sends NAME to the emulator running on the device; returns the number of windows reached.
// Throws Error when none is running or it refuses the name.
int PostToRunningEmulator(const std::string& name);

} // namespace emu
