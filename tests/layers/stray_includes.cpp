// Not compiled: the file the include check must refuse (tests/layers).
#include "platform/Platform.h"
#include "widgets/MessageBoxes.h"

#include <QLabel>
#include <string>
#include <unistd.h>
