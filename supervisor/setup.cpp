#include "supervisor/setup.h"
