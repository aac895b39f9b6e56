// Compiles with the program library's settings: the platform's public headers are at hand.
#include "platform/rtl/sysutils.h"
#include "platform/vcl/forms.h"
#include "platform/win32/comm.h"

int main() { return 0; }
