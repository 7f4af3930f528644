#include "src/lib.h"

#include <cstdlib>

namespace tarnwick {

void run() { std::exit(1); }

} // namespace tarnwick
