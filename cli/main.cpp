// varnok: runs the collector in the reference host on a described machine.
#include <iostream>

#include "cli/app.h"
#include "cli/standard_streams.h"

int main(int argc, char** argv) {
    varnok::cli::StandardStreams streams;
    return streams.finish(varnok::cli::run(argc, argv, std::cout, std::cerr));
}
