// Must not compile where Qt is kept out: see cmake/boundary.cmake.
#include <QGuiApplication>

int main() { return 0; }
