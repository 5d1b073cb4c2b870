// Helpers of the file tests: small files on the device, closing handles, and a second
// process (this test program run again as a child that executes one command).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wce/files.h"
#include "wce/kernel.h"

namespace files_test {

// Closes a handle that must be open.
void Close(HANDLE handle);

// Creates (or replaces) a device file with the given bytes.
void Put(const char16_t* path, const std::string& content);
// The whole content of a device file; "<missing>" when it cannot be opened.
std::string Get(const char16_t* path);
void MakeFolder(const char16_t* path);

HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING);

// A child process of this test program. Its command is a list of text fields; it answers
// with lines on a pipe and reads lines from another.
class Child {
public:
    explicit Child(const std::vector<std::string>& command);
    ~Child();
    std::string ReadLine();
    void WriteLine(const std::string& line);
    // Closes the child's input and waits; the child's exit status.
    int Wait();

private:
    int pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

// The host folder of the device root of the current test.
std::string Root();

} // namespace files_test
