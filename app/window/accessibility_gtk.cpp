#include "app/window/accessibility.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace accessibility {

namespace {

AtkObject* Accessible(wxWindow& w) {
    GtkWidget* widget = w.GetHandle();
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

void SetName(wxWindow& w, const wxString& name) {
    if (AtkObject* a = Accessible(w)) atk_object_set_name(a, name.utf8_str());
}

void MarkLive(wxWindow& w) {
    // A status bar's text changes are what screen readers read out unasked.
    if (AtkObject* a = Accessible(w)) atk_object_set_role(a, ATK_ROLE_STATUSBAR);
}

void Announce(wxWindow& w, const wxString& text) {
    // The label's own text change goes out as text-changed; ATK since 2.46
    // also has an announcement of its own, which readers speak at once.
    AtkObject* a = Accessible(w);
    if (!a || wxString(text).Trim().empty()) return;
    if (g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0)
        g_signal_emit_by_name(a, "announcement", static_cast<const char*>(text.utf8_str()));
}

void LabelsNothing(wxWindow& w) {
    // The toolkit makes a label the mnemonic label of the next control
    // whenever it sees fit (GTK then calls it that control's label); each
    // time, the label is made a label of nothing again.
    GtkWidget* widget = w.GetHandle();
    if (!widget || !GTK_IS_LABEL(widget)) return;
    if (!g_object_get_data(G_OBJECT(widget), "ramselq-labels-nothing")) {
        g_object_set_data(G_OBJECT(widget), "ramselq-labels-nothing", widget);
        g_signal_connect(widget, "notify::mnemonic-widget", G_CALLBACK(+[](GObject* label, GParamSpec*, gpointer) {
                             if (gtk_label_get_mnemonic_widget(GTK_LABEL(label)))
                                 gtk_label_set_mnemonic_widget(GTK_LABEL(label), nullptr);
                         }),
                         nullptr);
    }
    gtk_label_set_mnemonic_widget(GTK_LABEL(widget), nullptr);
    // The label's accessible keeps a relation it once found.
    AtkRelationSet* relations = atk_object_ref_relation_set(gtk_widget_get_accessible(widget));
    if (!relations) return;
    while (AtkRelation* r = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABEL_FOR))
        atk_relation_set_remove(relations, r);
    g_object_unref(relations);
}

void Hide(wxWindow& w) {
    // A container's accessible lists every child, shown or not: the widget
    // moves into a container of its own that is in no window. The toolkit
    // keeps the window object, which never shows it again.
    static GtkWidget* aside = GTK_WIDGET(g_object_ref_sink(gtk_fixed_new()));
    GtkWidget* widget = w.GetHandle();
    GtkWidget* parent = widget ? gtk_widget_get_parent(widget) : nullptr;
    if (!parent || parent == aside) return;
    g_object_ref(widget);
    gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_fixed_put(GTK_FIXED(aside), widget, 0, 0);
    g_object_unref(widget);
}

}  // namespace accessibility
