// The program's entry: assembles the window shell and runs its loop; never returns.
#pragma once

namespace tarnwick {

[[noreturn]] void run();

} // namespace tarnwick
