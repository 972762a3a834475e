/*
 * Builds the tool's dialogs in code: the tools menu, image selection, a note viewer, update
 * progress, logo upgrade, USB and folder selectors, a message box and a yes/no box. Each create_
 * function gets its window, content box and action area from newDialog, then adds widgets through
 * named and its helpers, which register each one on the dialog under a name with hookupWidget.
 * Handlers and callers find those widgets again with lookup_widget, so a name changed here must
 * also change wherever it is looked up. Hidden labels carry values back to a dialog's caller, and
 * signal handlers are connected as the widgets are made.
 */
#include "recorder/flash/interface.h"

#include <string>

#include "recorder/flash/callbacks.h"
#include "recorder/flash/support.h"

namespace {

using flash::hookupWidget;

// The parts every dialog shares: a centred dialog window, its content box and its action area
// registered as dialog_vbox<N> and dialog_action_area<N>.
struct DialogParts {
    GtkWidget* dialog;
    GtkWidget* vbox;
    GtkWidget* actions;
};

DialogParts newDialog(const char* name, const char* title, int width, int height, bool modal,
                      int number, GtkButtonBoxStyle layout) {
    DialogParts parts;
    parts.dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(parts.dialog), title);
    gtk_window_set_position(GTK_WINDOW(parts.dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(GTK_WINDOW(parts.dialog), width, height);
    gtk_window_set_modal(GTK_WINDOW(parts.dialog), modal ? TRUE : FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(parts.dialog), GDK_WINDOW_TYPE_HINT_DIALOG);
    parts.vbox = gtk_dialog_get_content_area(GTK_DIALOG(parts.dialog));
    gtk_widget_show(parts.vbox);
    parts.actions = gtk_dialog_get_action_area(GTK_DIALOG(parts.dialog));
    gtk_widget_show(parts.actions);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(parts.actions), layout);
    flash::hookupDialog(parts.dialog, name);
    // number only suffixes these two names; the menu, built with 5, gets dialog_vbox5 and
    // dialog_action_area5.
    const std::string n = std::to_string(number);
    hookupWidget(parts.dialog, parts.vbox, ("dialog_vbox" + n).c_str());
    hookupWidget(parts.dialog, parts.actions, ("dialog_action_area" + n).c_str());
    return parts;
}

// Adds a stock button that ends the dialog with response. With sensitive false it starts greyed
// out, as button_ok does until on_treeview_product_cursor_changed enables it for a valid image
// name.
GtkWidget* addActionButton(const DialogParts& parts, const char* stock, gint response,
                           const char* name, bool sensitive = true) {
    GtkWidget* button = gtk_button_new_from_stock(stock);
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(GTK_DIALOG(parts.dialog), button, response);
    gtk_widget_set_can_default(button, TRUE);
    if (!sensitive) gtk_widget_set_sensitive(button, FALSE);
    hookupWidget(parts.dialog, button, name);
    return button;
}

// Shows widget unless shown is false, and registers it under name either way, so hidden widgets
// can still be looked up by name.
GtkWidget* named(const DialogParts& parts, GtkWidget* widget, const char* name, bool shown = true) {
    if (shown) gtk_widget_show(widget);
    hookupWidget(parts.dialog, widget, name);
    return widget;
}

// A left-aligned, vertically centred label.
GtkWidget* leftLabel(const DialogParts& parts, const char* text, const char* name,
                     bool shown = true) {
    GtkWidget* label = named(parts, gtk_label_new(text), name, shown);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    return label;
}

// A hidden label that carries a value for the dialog's caller, below the content.
void packHiddenLabel(const DialogParts& parts, const char* name, const char* text) {
    gtk_box_pack_start(GTK_BOX(parts.vbox), named(parts, gtk_label_new(text), name, false), FALSE,
                       FALSE, 0);
}

GtkWidget* insetScrolled(const DialogParts& parts, const char* name) {
    GtkWidget* scrolled = named(parts, gtk_scrolled_window_new(nullptr, nullptr), name);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    return scrolled;
}

// A button holding a centred record icon and a "Start" label.
GtkWidget* startButton(const DialogParts& parts, const char* name, int number) {
    const std::string n = std::to_string(number);
    GtkWidget* button = named(parts, gtk_button_new(), name);
    GtkWidget* alignment =
        named(parts, gtk_alignment_new(0.5, 0.5, 0, 0), ("alignment" + n).c_str());
    gtk_container_add(GTK_CONTAINER(button), alignment);
    // The Start text is not added here: the caller looks up hbox<number> and packs its own label
    // into it. The number passed in must therefore match the name the caller looks up; 1 gives
    // alignment1, hbox1 and image1.
    GtkWidget* hbox = named(parts, gtk_hbox_new(FALSE, 2), ("hbox" + n).c_str());
    gtk_container_add(GTK_CONTAINER(alignment), hbox);
    GtkWidget* image =
        named(parts, gtk_image_new_from_stock("gtk-media-record", GTK_ICON_SIZE_BUTTON),
              ("image" + n).c_str());
    gtk_box_pack_start(GTK_BOX(hbox), image, FALSE, FALSE, 0);
    return button;
}

// Attaches child to a single row, from top to top + 1, between columns left and right. Vertically
// it neither expands nor fills, and ypad adds that many pixels above and below.
void attach(GtkWidget* table, GtkWidget* child, guint left, guint right, guint top,
            GtkAttachOptions x = GTK_FILL, guint ypad = 0) {
    gtk_table_attach(GTK_TABLE(table), child, left, right, top, top + 1, x,
                     static_cast<GtkAttachOptions>(0), 0, ypad);
}

// GTK_EXPAND | GTK_FILL is an int in C++, so it is cast back to the enum that gtk_table_attach
// takes.
constexpr GtkAttachOptions kExpandFill = static_cast<GtkAttachOptions>(GTK_EXPAND | GTK_FILL);

}  // namespace

GtkWidget* create_dialog_menu() {
    DialogParts d = newDialog("dialog_menu", "Tools Menu", 300, 200, false, 5, GTK_BUTTONBOX_END);
    GtkWidget* heading = named(d, gtk_label_new("FLASH KIT 1.01"), "label19");
    gtk_box_pack_start(GTK_BOX(d.vbox), heading, FALSE, FALSE, 4);
    GtkWidget* table = named(d, gtk_table_new(5, 1, FALSE), "table9");
    gtk_box_pack_start(GTK_BOX(d.vbox), table, TRUE, TRUE, 0);
    // One entry per menu row, in table order: the registered name, the mnemonic label and the
    // clicked handler.
    const struct {
        const char* name;
        const char* label;
        GCallback handler;
    } buttons[] = {
        {"button_image_upgrade", "Firmware Upgrade", G_CALLBACK(on_button_image_upgrade_clicked)},
        {"button_upgrade_custom_logo", "Logo Customization",
         G_CALLBACK(on_button_upgrade_custom_logo_clicked)},
        {"button_export_config", " Configuration Backup",
         G_CALLBACK(on_button_Export_Config_clicked)},
        {"button_import_config", "Configuration Restore",
         G_CALLBACK(on_button_import_config_clicked)},
        {"button_reset_config", "Configuration Reset", G_CALLBACK(on_button_reset_config_clicked)},
    };
    guint row = 0;
    for (const auto& b : buttons) {
        // Only row 0, Firmware Upgrade, is shown and expands across the column. The other four
        // buttons are built, registered and connected, but they stay hidden.
        GtkWidget* button = named(d, gtk_button_new_with_mnemonic(b.label), b.name, row == 0);
        attach(table, button, 0, 1, row, row == 0 ? kExpandFill : GTK_FILL);
        g_signal_connect(button, "clicked", b.handler, nullptr);
        ++row;
    }
    addActionButton(d, "gtk-quit", GTK_RESPONSE_CANCEL, "cancelbutton3");
    return d.dialog;
}

GtkWidget* create_dialog_select_image() {
    DialogParts d =
        newDialog("dialog_select_image", "Select Image", 600, 400, false, 2, GTK_BUTTONBOX_SPREAD);
    GtkWidget* table = named(d, gtk_table_new(1, 1, FALSE), "table3");
    gtk_box_pack_start(GTK_BOX(d.vbox), table, TRUE, TRUE, 0);
    GtkWidget* scrolled = insetScrolled(d, "scrolledwindow1");
    // The scrolled window fills its single cell both ways, unlike attach, which never expands
    // vertically.
    gtk_table_attach(GTK_TABLE(table), scrolled, 0, 1, 0, 1, kExpandFill, kExpandFill, 0, 0);
    GtkWidget* tree = named(d, gtk_tree_view_new(), "treeview_product");
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree), FALSE);
    gtk_container_add(GTK_CONTAINER(scrolled), tree);
    // on_treeview_product_cursor_changed fills the three hidden labels below from a well-formed
    // image name and enables button_ok, which is built insensitive.
    g_signal_connect(tree, "cursor_changed", G_CALLBACK(on_treeview_product_cursor_changed),
                     nullptr);
    packHiddenLabel(d, "label_prod", "product");
    packHiddenLabel(d, "label_ver", "version");
    packHiddenLabel(d, "label_file", "file");
    addActionButton(d, "gtk-quit", GTK_RESPONSE_CANCEL, "cancelbutton1");
    addActionButton(d, "gtk-ok", GTK_RESPONSE_OK, "button_ok", false);
    return d.dialog;
}

GtkWidget* create_dialog_note() {
    DialogParts d = newDialog("dialog_note", "dialog1", 780, 500, true, 10, GTK_BUTTONBOX_END);
    GtkWidget* scrolled = insetScrolled(d, "scrolledwindow4");
    // There is no horizontal bar and the text wraps by word, so long lines follow the window
    // width; the vertical bar is always shown.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_ALWAYS);
    gtk_box_pack_start(GTK_BOX(d.vbox), scrolled, TRUE, TRUE, 0);
    GtkWidget* text = named(d, gtk_text_view_new(), "textview");
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD);
    gtk_container_add(GTK_CONTAINER(scrolled), text);
    addActionButton(d, "gtk-close", GTK_RESPONSE_CLOSE, "closebutton2");
    return d.dialog;
}

GtkWidget* create_dialog_progress() {
    DialogParts d =
        newDialog("dialog_progress", "Update Progress", 400, 200, false, 3, GTK_BUTTONBOX_SPREAD);
    // table4 stacks the dialog in six rows: the product lines, a separator, the hint, the step
    // lines, the Start button and the progress bar.
    GtkWidget* table4 = named(d, gtk_table_new(6, 1, FALSE), "table4");
    gtk_box_pack_start(GTK_BOX(d.vbox), table4, TRUE, TRUE, 0);
    GtkWidget* table6 = named(d, gtk_table_new(1, 1, FALSE), "table6");
    gtk_box_pack_start(GTK_BOX(d.vbox), table6, TRUE, FALSE, 0);

    GtkWidget* table5 = named(d, gtk_table_new(4, 2, FALSE), "table5");
    attach(table4, table5, 0, 1, 0);
    // Each line pairs a title in column 0 with a value label in column 1. The value labels carry
    // the same names as the select-image dialog's hidden labels: label_prod, label_ver and
    // label_file.
    const struct {
        const char* title;
        const char* titleText;
        const char* value;
    } lines[] = {{"label6", "Product:  ", "label_prod"},
                 {"label8", "Version:  ", "label_ver"},
                 {"label12", "File:", "label_file"}};
    guint row = 0;
    for (const auto& line : lines) {
        attach(table5, leftLabel(d, line.titleText, line.title), 0, 1, row);
        attach(table5, leftLabel(d, "xxx", line.value), 1, 2, row);
        ++row;
    }
    GtkWidget* keep =
        named(d, gtk_check_button_new_with_mnemonic("keep configuration"), "check_button_config");
    // Ticked by default; it sits on row 3 below the three lines and spans both columns, 0 to 2.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(keep), TRUE);
    attach(table5, keep, 0, 2, 3);

    attach(table4, named(d, gtk_hseparator_new(), "hseparator1"), 0, 1, 1);
    GtkWidget* hint = leftLabel(d, "Please click \"Start\" to update DVR DOM.", "label5");
    gtk_misc_set_padding(GTK_MISC(hint), 0, 4);
    attach(table4, hint, 0, 1, 2);

    GtkWidget* table2 = named(d, gtk_table_new(10, 2, FALSE), "table2");
    attach(table4, table2, 0, 1, 3);
    const struct {
        const char* title;  // nullptr: the value spans both columns
        const char* titleText;
        const char* value;
        const char* valueText;
    } steps[] = {
        {"label_check_prod_ti", "*check product:", "label_check_prod", "ok or failure"},
        {nullptr, nullptr, "label_prod_error", "*show DOM model and user selected model"},
        {"label_check_dom_ti", "*checking DVR DOM:", "label_check_dom", "ok or failure"},
        {"label_check_source_ti", "*checking source images(CD-ROM):", "label_check_source",
         "ok or failure"},
        {nullptr, nullptr, "label_md5_error",
         "*Error read DOM upgrade image.\n  The source image is not correct."},
        {"label_burn_ti", "*burning:", "label_burn", "ok or failure"},
        {"label_checksum_ti", "*checksum:", "label_checksum", "ok or failure"},
        {"label_copy_config_ti", "*copy configuration:", "label_copy_config", "ok or failure"},
        {nullptr, nullptr, "label_read_part", "*re-read partition"},
        {"label_upgrade_ti", "*upgrade result:", "label_upgrade", "success or failure"},
    };
    // Ten steps for table2's ten rows. Titles are shown, but every value label is built hidden and
    // appears only once something shows it.
    row = 0;
    for (const auto& step : steps) {
        if (step.title) {
            attach(table2, leftLabel(d, step.titleText, step.title), 0, 1, row);
            attach(table2, leftLabel(d, step.valueText, step.value, false), 1, 2, row);
        } else {
            // The re-read line has no title: its text is its own, shown only on failure.
            const guint right = std::string(step.value) == "label_read_part" ? 1 : 2;
            // label_prod_error and label_md5_error span columns 0 to 2; label_read_part covers
            // column 0 alone.
            attach(table2, leftLabel(d, step.valueText, step.value, false), 0, right, row);
        }
        ++row;
    }

    GtkWidget* start = startButton(d, "button_start", 1);
    GtkWidget* startLabel = named(d, gtk_label_new_with_mnemonic("Start"), "label13");
    // This lookup depends on startButton having been called with 1 above; a different number would
    // register hbox<n> instead, and the lookup would not find it.
    gtk_box_pack_start(GTK_BOX(lookup_widget(d.dialog, "hbox1")), startLabel, FALSE, FALSE, 0);
    attach(table4, start, 0, 1, 4);
    g_signal_connect(start, "clicked", G_CALLBACK(on_button_start_clicked), nullptr);

    // ypad 10 leaves ten pixels above and below the progress bar.
    attach(table4, named(d, gtk_progress_bar_new(), "progressbar"), 0, 1, 5, GTK_FILL, 10);
    addActionButton(d, "gtk-close", GTK_RESPONSE_CLOSE, "button_close");
    return d.dialog;
}

GtkWidget* create_dialog_upgrade_logo() {
    DialogParts d =
        newDialog("dialog_upgrade_logo", "Upgrade Logo", 400, 500, false, 4, GTK_BUTTONBOX_END);
    gtk_box_pack_start(GTK_BOX(d.vbox), named(d, gtk_label_new("Upgrade Logo"), "label15"), FALSE,
                       FALSE, 0);
    GtkWidget* scrolled = insetScrolled(d, "scrolledwindow2");
    gtk_box_pack_start(GTK_BOX(d.vbox), scrolled, TRUE, TRUE, 0);
    GtkWidget* text = named(d, gtk_text_view_new(), "logo_textview");
    // Insensitive, so the text view takes no input and is drawn greyed.
    gtk_widget_set_sensitive(text, FALSE);
    gtk_container_add(GTK_CONTAINER(scrolled), text);
    // Number 2 registers alignment2, hbox2 and image2, which matches the hbox2 lookup two lines
    // down.
    GtkWidget* start = startButton(d, "logo_button_start", 2);
    GtkWidget* startLabel = named(d, gtk_label_new_with_mnemonic("Start"), "label17");
    gtk_box_pack_start(GTK_BOX(lookup_widget(d.dialog, "hbox2")), startLabel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(d.vbox), start, FALSE, FALSE, 4);
    g_signal_connect(start, "clicked", G_CALLBACK(on_logo_button_start_clicked), nullptr);
    // Two hidden labels below the content carry values back to the caller; their initial texts are
    // placeholders.
    packHiddenLabel(d, "label_source_png_dir", "source png dir");
    packHiddenLabel(d, "label_mount_usb", "mount usb");
    addActionButton(d, "gtk-close", GTK_RESPONSE_CLOSE, "logo_button_close");
    return d.dialog;
}

GtkWidget* create_dialog_usb_selector() {
    DialogParts d =
        newDialog("dialog_usb_selector", "Select USB", 400, 300, true, 6, GTK_BUTTONBOX_END);
    GtkWidget* scrolled = insetScrolled(d, "scrolledwindow3");
    gtk_box_pack_start(GTK_BOX(d.vbox), scrolled, TRUE, TRUE, 0);
    GtkWidget* tree = named(d, gtk_tree_view_new(), "treeview_usb");
    gtk_container_add(GTK_CONTAINER(scrolled), tree);
    g_signal_connect(tree, "cursor_changed", G_CALLBACK(on_treeview_usb_cursor_changed), nullptr);
    // Starts empty and hidden; but_sel_usb_ok below starts insensitive.
    packHiddenLabel(d, "label_usb_selection", "");
    addActionButton(d, "gtk-cancel", GTK_RESPONSE_CANCEL, "cancelbutton4");
    addActionButton(d, "gtk-ok", GTK_RESPONSE_OK, "but_sel_usb_ok", false);
    return d.dialog;
}

GtkWidget* create_dialog_dir_selector() {
    DialogParts d =
        newDialog("dialog_dir_selector", "Dir Selector", 500, 400, true, 7, GTK_BUTTONBOX_END);
    GtkWidget* table = named(d, gtk_table_new(1, 2, FALSE), "table8");
    gtk_box_pack_start(GTK_BOX(d.vbox), table, FALSE, FALSE, 4);
    attach(table, leftLabel(d, "Current Folder: ", "label18"), 0, 1, 0);
    attach(table, leftLabel(d, "current_dir", "label_current_dir"), 1, 2, 0);
    // A chooser in folder-selection mode; its folder-change handler is connected right after it is
    // packed.
    GtkWidget* chooser =
        named(d, gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER),
              "filechooserwidget_dir");
    gtk_box_pack_start(GTK_BOX(d.vbox), chooser, TRUE, TRUE, 0);
    g_signal_connect(chooser, "current_folder_changed",
                     G_CALLBACK(on_filechooserwidget_dir_current_folder_changed), nullptr);
    // Hidden, like the other carrier labels, so its text never shows in the dialog.
    packHiddenLabel(d, "label_valid_dir", "valid_dir");
    addActionButton(d, "gtk-cancel", GTK_RESPONSE_CANCEL, "cancelbutton5");
    addActionButton(d, "gtk-ok", GTK_RESPONSE_OK, "okbutton2");
    return d.dialog;
}

GtkWidget* create_dialog_msg() {
    DialogParts d = newDialog("dialog_msg", "Message Box", 400, 300, true, 8, GTK_BUTTONBOX_END);
    GtkWidget* label = named(d, gtk_label_new("message"), "label_msg");
    // Ten pixels of padding left and right. The label is packed to expand but not fill, so it
    // keeps its natural height within the spare space.
    gtk_misc_set_padding(GTK_MISC(label), 10, 0);
    gtk_box_pack_start(GTK_BOX(d.vbox), label, TRUE, FALSE, 0);
    addActionButton(d, "gtk-close", GTK_RESPONSE_CLOSE, "closebutton1");
    return d.dialog;
}

GtkWidget* create_dialog_yes_no() {
    DialogParts d =
        newDialog("dialog_yes_no", "dialog_yes_no", 400, 300, true, 9, GTK_BUTTONBOX_END);
    gtk_box_pack_start(GTK_BOX(d.vbox), named(d, gtk_label_new("show info in here"), "label_info"),
                       TRUE, FALSE, 0);
    // No is added before Yes, so in the end-aligned action area No comes first.
    addActionButton(d, "gtk-no", GTK_RESPONSE_NO, "cancelbutton6");
    addActionButton(d, "gtk-yes", GTK_RESPONSE_YES, "okbutton3");
    return d.dialog;
}
