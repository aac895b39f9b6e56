// Must not compile where Qt is kept out: see cmake/boundary.cmake.
#include <QString>

int main() { return 0; }
