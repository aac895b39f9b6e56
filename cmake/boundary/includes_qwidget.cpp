// Must not compile where Qt is kept out: see cmake/boundary.cmake.
#include <QWidget>

int main() { return 0; }
