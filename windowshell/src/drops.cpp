// File drops, taken at the native level before the page's own drag handling: a drag that
// carries text/uri-list is answered here and never reaches the page; other drags (text,
// links inside the page) go on to the web view as usual.
#include "drop_uris.h"
#include "web_host.h"

#include <memory>
#include <string>

namespace ws::detail {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_files(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom())
            return true;
    return false;
}

double physical(WindowRecord& record, gint coordinate) {
    return static_cast<double>(coordinate) * gtk_widget_get_scale_factor(GTK_WIDGET(record.window));
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!carries_files(context))
        return FALSE;
    auto& record = *static_cast<WindowRecord*>(data);
    record.drag.leave_pending = false;
    if (!record.drag.data_requested) {
        // The paths of the entered event come with the data.
        record.drag = DragState{};
        record.drag.data_requested = true;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else {
        dispatch_window_event(record, WindowEvent{WindowEvent::DragOver{physical(record, x), physical(record, y)}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!carries_files(context))
        return FALSE;
    auto& record = *static_cast<WindowRecord*>(data);
    record.drag.dropping = true;
    record.drag.leave_pending = false;
    record.drag.x = physical(record, x);
    record.drag.y = physical(record, y);
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    if (gtk_selection_data_get_target(selection) != uri_list_atom() || !carries_files(context))
        return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto& record = *static_cast<WindowRecord*>(data);
    std::vector<std::string> paths;
    const gint length = gtk_selection_data_get_length(selection);
    if (length > 0) {
        const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
        paths = local_paths_from_uri_list(std::string_view(bytes, static_cast<std::size_t>(length)));
    }
    if (record.drag.dropping) {
        const double x = record.drag.x, y = record.drag.y;
        record.drag = DragState{};
        gtk_drag_finish(context, TRUE, FALSE, time);
        dispatch_window_event(record, WindowEvent{WindowEvent::DragDropped{std::move(paths), x, y}});
        return;
    }
    record.drag.paths = paths;
    dispatch_window_event(record, WindowEvent{WindowEvent::DragEntered{std::move(paths)}});
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    if (!carries_files(context))
        return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    auto& record = *static_cast<WindowRecord*>(data);
    // GTK sends a leave right before every drop: the leave counts only when no drop follows
    // within the same turn of the loop.
    record.drag.leave_pending = true;
    later_with_window(&record.host->core, record.label, [](WindowRecord& target) {
        if (!target.drag.leave_pending)
            return;
        target.drag = DragState{};
        dispatch_window_event(target, WindowEvent{WindowEvent::DragLeft{}});
    });
}

} // namespace

void attach_drops(WindowRecord& record) {
    GtkWidget* view = GTK_WIDGET(record.view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &record);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &record);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &record);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &record);
}

} // namespace ws::detail
