// Standard output and standard error of the varnok command, with every
// write checked: a run whose output did not all reach its reader (a full
// disk, a file-size limit, a closed pipe or descriptor) does not end as if
// it had.
#pragma once

#include <cstddef>
#include <streambuf>

#include "cli/sink_buffer.h"
#include "cli/system.h"

namespace varnok::cli {

// The exit status of a run whose standard output or standard error could not
// be written, whatever the run had come to.
constexpr int kOutputFailedStatus = 3;

class StandardStreams {
public:
    // Makes std::cout and std::cerr write through checked buffers, and keeps
    // descriptors 0 to 2 taken, so that no file the run opens becomes its
    // standard output; a stream that was closed fails its first write.
    StandardStreams();
    // Gives std::cout and std::cerr their own buffers back.
    ~StandardStreams();
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;

    // Flushes both streams and closes standard output. Gives status when
    // everything was written; else kOutputFailedStatus, after one line on
    // standard error naming the stream and the cause (if standard error
    // still takes it).
    int finish(int status);

private:
    // One stream: its buffer and the first error a write met.
    struct Checked {
        explicit Checked(StandardStream which);
        StandardStream stream;
        bool open;
        int error = 0;
        SinkBuffer buffer;
    };

    // Here and not on the heap: the streams work when memory has run out.
    Checked m_out{StandardStream::Output};
    Checked m_err{StandardStream::Error};
    std::streambuf* m_coutBuffer;
    std::streambuf* m_cerrBuffer;
};

}  // namespace varnok::cli
