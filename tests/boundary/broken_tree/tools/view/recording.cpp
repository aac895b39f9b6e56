#include <fcntl.h>
#include <string>

#include "platform/posix/regular_file.h"
