#include "platform/vcl/internal/qt_side.h"
#include <QTest>
#include <unistd.h>
