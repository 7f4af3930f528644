/*
 * Produces a window icon as RGBA pixels from a GResource bundle compiled into the program, which
 * holds PNG images of fixed sides. load_window_icon picks the smallest stored side at least as
 * large as the one asked for, decodes that PNG through GdkPixbuf, scales it when its size differs
 * and copies the pixels out row by row. Each GLib object is held by a unique_ptr, so every early
 * return releases it.
 */
#include "context/window_icon.h"

#include "context/icon_resource.h"

#include <array>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <memory>
#include <string>

// Windows build: icon group 32512, version resource and manifest in a .rc; alpha from the mask.

namespace tarnwick {
namespace {

// Must stay ascending: best_resource_side takes the first side not smaller than the one asked for.
constexpr std::array<std::uint32_t, 7> resource_sides{16, 24, 32, 48, 64, 128, 256};
constexpr const char* resource_prefix = "/com/tarnwick/desktop/icons/";

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct BytesRelease {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct ResourceRelease {
    void operator()(GResource* resource) const { g_resource_unref(resource); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, GObjectRelease>;

// Example: 40 gives 48, 32 gives 32, and 300 gives 256, which load_window_icon then scales up.
std::uint32_t best_resource_side(std::uint32_t side) {
    for (std::uint32_t candidate : resource_sides)
        if (candidate >= side)
            return candidate;
    return resource_sides.back();
}

Pixbuf decode_resource_image(std::uint32_t resource_side) {
    // g_bytes_new_static wraps the embedded bytes without copying them.
    std::unique_ptr<GBytes, BytesRelease> bundle(
        g_bytes_new_static(embedded::icon_resource.data(), embedded::icon_resource.size()));
    std::unique_ptr<GResource, ResourceRelease> resource(
        g_resource_new_from_data(bundle.get(), nullptr));
    // No GError is collected at any step, so a damaged bundle, a missing side or an undecodable
    // image all end as nullptr with nothing reported.
    if (!resource)
        return nullptr;
    const std::string path = resource_prefix + std::to_string(resource_side) + ".png";
    std::unique_ptr<GBytes, BytesRelease> bytes(g_resource_lookup_data(
        resource.get(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes)
        return nullptr;
    std::unique_ptr<GInputStream, GObjectRelease> stream(
        g_memory_input_stream_new_from_bytes(bytes.get()));
    return Pixbuf(gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
}

// RGBA rows top to bottom, without the pixbuf's row padding; opaque when it has no alpha.
std::optional<ws::Icon> to_rgba(const GdkPixbuf* pixbuf) {
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // Only 8-bit RGB with three channels, or four when it has alpha, matches the byte layout read
    // below.
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels != (has_alpha ? 4 : 3))
        return std::nullopt;

    const auto width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    const auto height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

    ws::Icon icon{.rgba = std::vector<std::uint8_t>(std::size_t{width} * height * 4),
                  .width = width,
                  .height = height};
    std::uint8_t* out = icon.rgba.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        // The stride may exceed width × channels, so each row is addressed from the start of the
        // pixels.
        const guint8* in = pixels + y * stride;
        for (std::uint32_t x = 0; x < width; ++x, in += channels) {
            *out++ = in[0];
            *out++ = in[1];
            *out++ = in[2];
            *out++ = has_alpha ? in[3] : 0xff;
        }
    }
    return icon;
}

} // namespace

std::optional<ws::Icon> load_window_icon(std::uint32_t side) {
    if (side == 0 || side > 4096)
        return std::nullopt;
    Pixbuf image = decode_resource_image(best_resource_side(side));
    if (!image)
        return std::nullopt;
    if (static_cast<std::uint32_t>(gdk_pixbuf_get_width(image.get())) != side ||
        static_cast<std::uint32_t>(gdk_pixbuf_get_height(image.get())) != side) {
        const int target = static_cast<int>(side);
        // The scaled copy is made from the old image before reset releases the old one.
        image.reset(gdk_pixbuf_scale_simple(image.get(), target, target, GDK_INTERP_HYPER));
        if (!image)
            return std::nullopt;
    }
    return to_rgba(image.get());
}

std::optional<ws::Icon> load_default_window_icon() {
    // icon_side(0) stands for no reported size, so this asks for the 32-pixel fallback.
    return load_window_icon(icon_side(0));
}

} // namespace tarnwick
