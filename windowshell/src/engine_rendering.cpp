#include "engine_rendering.h"

#include "platform/system.h"

namespace ws::detail {

namespace {

constexpr const char* cpu_rendering_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

} // namespace

void choose_engine_rendering() {
    if (platform::env_var(cpu_rendering_variable))
        return;
    // Without a GPU the engine's GPU drawing runs on a software GL driver: no faster than
    // drawing on the CPU, and it holds about 30 MiB more across the engine's processes. Pages
    // keep every rendering feature either way (compositing, 3D transforms, WebGL); turning
    // compositing off instead would save more but flattens 3D transforms. With a GPU the
    // engine's own choice stays.
    if (!platform::gpu_render_node_present())
        (void)platform::set_env_var(cpu_rendering_variable, "1");
}

} // namespace ws::detail
