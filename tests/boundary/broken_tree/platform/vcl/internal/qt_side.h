#pragma once
#include <QWidget>
#include <sys/types.h>
