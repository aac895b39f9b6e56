#include <QWidget>
  #  include <unistd.h>
#include <sys/stat.h>
#include "platform/vcl/internal/qt_side.h"
#include "platform/vcl/widgets.h"
#include <string>
#include <cstring>
