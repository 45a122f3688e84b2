#include "tests/Support/ManualClockScope.h"
