#include "platform/vcl/internal/qt_side.h"
#include <unistd.h>
