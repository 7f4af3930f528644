// Where the web engine draws its pages.
#pragma once

namespace ws::detail {

// Chooses, before the toolkit starts and the engine's processes inherit the environment,
// whether the engine draws on the CPU. A choice already made in the environment stays.
void choose_engine_rendering();

} // namespace ws::detail
