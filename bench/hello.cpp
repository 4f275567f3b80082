// The smallest dynamically linked C++ program that writes a line: the floor
// the start of varnok is compared with.
#include <iostream>

int main() {
    std::cout << "hello\n";
    return 0;
}
