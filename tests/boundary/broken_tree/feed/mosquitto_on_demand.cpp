#include <dlfcn.h>
#include <QString>
