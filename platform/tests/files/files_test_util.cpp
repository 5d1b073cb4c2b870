/*
 * Thin wrappers drive the device file calls and check them with gtest assertions, while a second
 * run of this same program acts as another process on the same device root. Child hands its
 * command over in an environment variable and talks through two pipes, which the spawned run finds
 * at descriptors 3 and 4. There the FilesChild.Run test splits the command, switches to the
 * parent's device root, performs one operation and answers with a line. In an ordinary run the
 * variable is unset and that test skips.
 */
#include "files_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/utf.h"
#include "wce/host.h"

extern char** environ;

namespace files_test {

void Close(HANDLE handle) {
    ASSERT_TRUE(CloseHandle(handle));
}

HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void Put(const char16_t* path, const std::string& content) {
    HANDLE h = Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr));
    ASSERT_EQ(written, content.size());
    Close(h);
}

std::string Get(const char16_t* path) {
    // Sharing both ways lets this open a file that another handle still reads or writes, provided
    // that handle shares reading.
    HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(h, buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    Close(h);
    return content;
}

void MakeFolder(const char16_t* path) {
    ASSERT_TRUE(CreateDirectoryW(path, nullptr)) << "error " << GetLastError();
}

std::string Root() {
    return WceGetDeviceRoot();
}

Child::Child(const std::vector<std::string>& command) {
    std::string joined;
    // A newline ends every field, so {"open", "/r"} travels as "open\n/r\n"; a field that held a
    // newline itself would be split in two.
    for (const auto& field : command)
        joined += field + '\n';
    int down[2], up[2];
    // Close-on-exec keeps the original pipe ends out of spawned programs. A stray copy of a write
    // end in another child would delay the end of input that readers wait for.
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, down[0], 3);
    posix_spawn_file_actions_adddup2(&actions, up[1], 4);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0); // its test report
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("WCE_FILES_CHILD=" + joined);
    std::vector<char*> envp;
    // The pointers refer into the strings of env, so env must be complete before this loop and
    // stay unchanged until the spawn has returned.
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=FilesChild.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
    // The parent drops the child's ends; with up[1] still open here, ReadLine would never see the
    // end of input once the child has exited.
    close(down[0]);
    close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
}

Child::~Child() {
    if (pid_ > 0) Wait();
    if (fromChild_ >= 0) close(fromChild_);
}

std::string Child::ReadLine() {
    std::string line;
    char c;
    // Reading byte by byte leaves whatever follows the newline for the next call. End of input
    // also ends the line, so an empty result can mean that the child is gone.
    while (read(fromChild_, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void Child::WriteLine(const std::string& line) {
    std::string text = line + '\n';
    ASSERT_EQ(write(toChild_, text.data(), text.size()), ssize_t(text.size()));
}

int Child::Wait() {
    // The input must close before the wait: a "hold" child ends only when its input does, so the
    // other order would block both sides.
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace files_test

namespace {

void Answer(const std::string& line) {
    std::string text = line + '\n';
    ASSERT_EQ(write(4, text.data(), text.size()), ssize_t(text.size()));
}

std::string AwaitLine() {
    std::string line;
    char c;
    while (read(3, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

// The child's side: runs one command against the parent's device root.
//   attributes <root> <path>         answers the attributes in hex
//   hold <root> <path> <access> <share>  opens the file, answers "open <error>", and keeps
//                                    it open until its input closes
//   open <root> <path> <access> <share>  answers the error of opening the file (0: opened)
TEST(FilesChild, Run) {
    const char* command = std::getenv("WCE_FILES_CHILD");
    if (!command) GTEST_SKIP() << "runs only as the child of another test";
    std::vector<std::string> fields;
    std::string text = command;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        fields.push_back(text.substr(start, end - start));
    }
    ASSERT_GE(fields.size(), 3u);
    WceSetDeviceRoot(fields[1].c_str());
    std::u16string path = wce::FromUtf8(fields[2]);
    if (fields[0] == "attributes") {
        char hex[16];
        snprintf(hex, sizeof hex, "%08X", unsigned(GetFileAttributesW(path.c_str())));
        Answer(hex);
    } else if (fields[0] == "hold" || fields[0] == "open") {
        ASSERT_EQ(fields.size(), 5u);
        HANDLE h = files_test::Open(path.c_str(), DWORD(std::stoul(fields[3])),
                                    DWORD(std::stoul(fields[4])));
        Answer(std::to_string(h == INVALID_HANDLE_VALUE ? GetLastError() : 0));
        // The answer is sent before this wait, so a parent that has read "0" knows the file is
        // open and stays so.
        if (fields[0] == "hold") AwaitLine();
        if (h != INVALID_HANDLE_VALUE) files_test::Close(h);
    }
}
