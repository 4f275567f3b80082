// What the varnok command asks of the operating system: its input files, the
// log file, the textfile it replaces, whether stdout is a terminal. The Linux
// build implements it in cli/system_posix.cpp, the Windows build in
// cli/windows/system.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace varnok::cli {

// The text of the regular file PATH, at most kInputFileLimit bytes; WHAT
// names it in messages ("schema", "machine"). Throws InputError naming the
// file and the cause (a directory, a FIFO or a device is refused).
std::string readInputFile(const std::string& path, const char* what);

// Gives the whole pages between from and to, of memory this process holds
// and is done with, back to the system (on Linux: they read as zeros when
// touched again); keeps them on Windows.
void giveBackMemory(const char* from, const char* to);

// PATH created or truncated for writing, without waiting for a reader: a
// descriptor for write() and close(), or -1 with errno set.
int openLogFile(const std::string& path);

bool isDirectory(const std::string& path);

// The file that replaceFile may put at PATH: PATH itself when it is a
// regular file or does not exist yet; for a symbolic link to a regular
// file, that file (through every link), so that the link stays a link. WHAT
// names PATH in messages ("--output"). Throws InputError, one line naming
// PATH and what it is, for anything else: a directory, a FIFO, a socket, a
// device, a link to one of those or to nothing.
std::string replaceablePath(const std::string& path, const char* what);

// Writes what write() puts into the stream, as it is made, to
// DIRECTORY/NAME through a temporary file in DIRECTORY that then replaces
// NAME at once, so a reader sees the old file or the new one, never a part.
// What NAME is then must be a regular file, a symbolic link or nothing: a
// directory, a FIFO, a socket or a device there is never replaced.
// Throws std::runtime_error naming the step that failed.
// On Linux, temporary files of this kind that an earlier run left (killed
// before its rename), of our own user and older than ten minutes, are
// removed first.
void replaceFile(const std::string& directory, const std::string& name,
                 const std::function<void(std::ostream&)>& write);

// The same with a text made beforehand.
inline void replaceFile(const std::string& directory, const std::string& name, const std::string& text) {
    replaceFile(directory, name, [&text](std::ostream& out) { out << text; });
}

// The streams of cli/standard_streams.h.
enum class StandardStream { Output = 1, Error = 2 };

// Whether the stream's descriptor is open. When it is not, the null device
// takes its place, so that no file opened later takes it instead.
bool reserveStandardStream(StandardStream stream);

// Writes all of data to the stream; false with the error number in error.
bool writeStandardStream(StandardStream stream, const char* data, std::size_t size, int& error);

// Whether the stream goes to a terminal (a console on Windows).
bool standardStreamIsTerminal(StandardStream stream);

// Closes the stream's descriptor; false with the error number in error.
bool closeStandardStream(StandardStream stream, int& error);

// Whether standard output is a terminal that can show colour.
bool stdoutIsColourTerminal();

// The width of the terminal standard output is on; 0 when it is none.
std::size_t stdoutColumns();

// The name of the machine the command runs on; empty when it has none.
std::string machineName();

}  // namespace varnok::cli
