#include <string>
#include <poll.h>
#include "platform/vcl/widgets.h"
