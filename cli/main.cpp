// varnok: runs the collector in the reference host on a described machine.
#include <iostream>

#include "cli/app.h"

int main(int argc, char** argv) { return varnok::cli::run(argc, argv, std::cout, std::cerr); }
