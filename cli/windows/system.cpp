// What the varnok command asks of the operating system, on Windows: files
// through CreateFileA and ReadFile, the textfile replaced with
// MoveFileExA(MOVEFILE_REPLACE_EXISTING), colour through the console's
// virtual terminal mode.
#include "cli/system.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "cli/session.h"
#include "cli/sink_buffer.h"

namespace varnok::cli {
namespace {

// The system's text for an error code, without its line break and full stop.
std::string errorText(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.' ||
                                message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message + " (error " + std::to_string(code) + ")";
}

std::string lastErrorText() { return errorText(GetLastError()); }

constexpr int kMoveAttempts = 21;
constexpr DWORD kMoveRetryMilliseconds = 100;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    bool close() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

std::string joinPath(const std::string& directory, const std::string& name) {
    const char last = directory.empty() ? '\\' : directory.back();
    return directory + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + name;
}

// MoveFileExA over TARGET. A reader that has TARGET open without sharing
// deletion (as a textfile collector may, for the moment it reads) makes the
// move fail with a sharing error: it is tried again for up to two seconds.
// GetLastError() tells the cause when it fails.
bool moveOver(const std::string& from, const std::string& target) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kMoveAttempts - 1)
            return false;
        Sleep(kMoveRetryMilliseconds);
    }
}

}  // namespace

void giveBackMemory(const char*, const char*) {}

// Regular files only, and not larger than the limit: a pipe or a device
// (CON, NUL, COM1) may never end, a directory has no text.
std::string readInputFile(const std::string& path, const char* what) {
    const std::string named = std::string(what) + " " + path;
    if (path.empty())
        throw InputError(std::string("the path of the ") + what + " is empty");
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw InputError("cannot read " + named + ": it is a directory, not a regular file");
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throw InputError("cannot read " + named + ": " + lastErrorText());
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        throw InputError("cannot read " + named + ": it is a device or a pipe, not a regular file");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        throw InputError("cannot read " + named + ": " + lastErrorText());
    if (static_cast<unsigned long long>(size.QuadPart) > kInputFileLimit)
        throw InputError("cannot read " + named + ": larger than the limit of 256 MiB");
    // One byte more than the size, to see the end; a file that grew since
    // is read on up to the limit.
    std::string text(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (filled > kInputFileLimit)
                throw InputError("cannot read " + named + ": larger than the limit of 256 MiB");
            text.resize(std::min(text.size() * 2, kInputFileLimit + 1));
        }
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(text.size() - filled, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file.get(), &text[filled], wanted, &got, nullptr))
            throw InputError("cannot read " + named + ": " + lastErrorText());
        if (got == 0)
            break;
        filled += got;
    }
    text.resize(filled);
    return text;
}

// Text mode: each line of the log file ends with CR LF.
int openLogFile(const std::string& path) {
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The bytes go out as they are: the exposition format's lines end with LF
// alone, on Windows too. The temporary name does not end in the target's
// extension, so a collector that reads *.prom never picks it up.
void replaceFile(const std::string& directory, const std::string& name,
                 const std::function<void(std::ostream&)>& write) {
    const std::string target = joinPath(directory, name);
    std::string temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = joinPath(directory, "." + name + "." + std::to_string(GetCurrentProcessId()) + "." +
                                            std::to_string(attempt));
        created = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 99))
            throw std::runtime_error("cannot create a file in " + directory + ": " + lastErrorText());
    }
    FileHandle file(created);
    std::string failure;
    {
        DWORD writeError = 0;
        SinkBuffer buffer([&file, &writeError](const char* data, std::size_t size) {
            while (size > 0) {
                const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
                DWORD done = 0;
                if (!WriteFile(file.get(), data, chunk, &done, nullptr) || done == 0) {
                    writeError = GetLastError();
                    return false;
                }
                data += done;
                size -= done;
            }
            return true;
        });
        std::ostream stream(&buffer);
        write(stream);
        stream.flush();
        if (buffer.failed())
            failure = "cannot write " + temporary + ": " + errorText(writeError);
    }
    if (failure.empty() && !FlushFileBuffers(file.get()))
        failure = "cannot flush " + temporary + ": " + lastErrorText();
    if (!file.close() && failure.empty())
        failure = "cannot close " + temporary + ": " + lastErrorText();
    if (failure.empty() && !moveOver(temporary, target))
        failure = "cannot replace " + target + " with " + temporary + ": " + lastErrorText();
    if (!failure.empty()) {
        DeleteFileA(temporary.c_str());
        throw std::runtime_error(failure);
    }
}

// Through the C runtime's descriptors, which keep the text mode of standard
// output and error: each line ends with CR LF, as the console expects.
bool reserveStandardStream(StandardStream stream) {
    const int fd = static_cast<int>(stream);
    if (::_get_osfhandle(fd) != -1 && ::_get_osfhandle(fd) != -2)
        return true;
    const int null = ::_open("NUL", _O_WRONLY | _O_TEXT);
    if (null >= 0 && null != fd) {
        ::_dup2(null, fd);
        ::_close(null);
    }
    return false;
}

bool writeStandardStream(StandardStream stream, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
        const int n = ::_write(static_cast<int>(stream), data, chunk);
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool standardStreamIsTerminal(StandardStream stream) { return ::_isatty(static_cast<int>(stream)) != 0; }

bool closeStandardStream(StandardStream stream, int& error) {
    if (::_close(static_cast<int>(stream)) == 0)
        return true;
    error = errno;
    return false;
}

// A console, not a file or a pipe, whose virtual terminal mode is on or can
// be switched on (Windows 10 and later): then it shows the colour sequences.
bool stdoutIsColourTerminal() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetConsoleMode(out, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) || SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::size_t stdoutColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetConsoleScreenBufferInfo(out, &info))
        return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

std::string machineName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

}  // namespace varnok::cli
