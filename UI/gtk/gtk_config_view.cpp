/*
 * Builds and runs the configuration dialog as a GTK 3 window behind the toolkit-neutral view
 * interface. CreateGtkConfigView makes the view once a display answers; its constructor builds the
 * widgets and files those with a control id in one map, through which the dialog's logic then
 * reads and writes them. RunModal hooks the GTK signals to the dialog and spins a nested main loop
 * until EndDialog quits it. Two flags, m_updating and m_dropping, keep changes made by the view
 * itself from being reported as the user's. Progress, redraw and cursor calls work off pending
 * events themselves, since the dialog's checks run on this same thread.
 */
#include "gtk_config_view.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "config_dlg.h"
#include "platform/text.h"
#include "resource.h"

using namespace uires;

namespace {

std::string Utf8(std::u16string_view text) { return platform::WideToUtf8(text); }

// Widgets carry their control id as their name.
void Name(GtkWidget* widget, int id) { gtk_widget_set_name(widget, std::to_string(id).c_str()); }

// One view serves one RunModal: Connect adds signal handlers and does not remove them. The widgets
// belong to m_window, so the pointers in m_widgets are good until the destructor destroys it.
class GtkConfigView : public IConfigView {
 public:
  GtkConfigView() { Build(); }
  ~GtkConfigView() override {
    if (m_wait != nullptr) g_object_unref(m_wait);
    // GTK itself holds a toplevel window until it is destroyed explicitly; its children go with
    // it.
    gtk_widget_destroy(m_window);
    // The caller may run no main loop of its own, so the window's disappearance is worked off
    // here.
    Pump();
  }

  int RunModal(CConfigDlg& dialog) override;
  void EndDialog(int result) override {
    // The result is stored before the loop is told to quit, because RunModal returns it as soon as
    // the loop ends.
    m_result = result;
    if (m_loop != nullptr) g_main_loop_quit(m_loop);
  }

  void SetText(int id, std::u16string_view text) override;
  std::u16string GetText(int id) const override;
  void SetCheck(int id, bool checked) override {
    // Setting a toggle emits "clicked" synchronously, for a radio button also from the one that
    // loses the mark. The flag makes the handler in Connect drop these, so OnCommand hears of user
    // clicks alone.
    m_updating = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget(id)), checked);
    m_updating = false;
  }
  bool GetCheck(int id) const override { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget(id))); }
  void Enable(int id, bool enabled) override { gtk_widget_set_sensitive(Widget(id), enabled); }
  bool IsEnabled(int id) const override { return gtk_widget_get_sensitive(Widget(id)); }
  void SetFocus(int id) override { gtk_widget_grab_focus(Widget(id)); }
  // The id is ignored because the dialog has a single list. m_users and the combo box must be
  // emptied together, as AddListItem uses positions in one as positions in the other.
  void ResetList(int) override {
    m_users.clear();
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(m_widgets[IDC_USER]));
  }
  void AddListItem(int, std::u16string_view text) override;
  void SetProgressRange(int low, int high) override {
    m_low = low;
    m_high = high;
    ShowProgress();
  }
  void SetProgressStep(int step) override { m_step = step; }
  void SetProgressPos(int pos) override {
    m_pos = pos;
    ShowProgress();
  }
  // Stops at the upper end: position 95 with step 10 and high 100 gives 100, not 105.
  void StepProgress() override { SetProgressPos(std::min(m_pos + m_step, m_high)); }
  void SetWaitCursor(bool on) override;
  // Queuing a draw merely marks the window; pumping lets it be painted before the caller goes on
  // with work that keeps the main loop waiting.
  void Redraw() override {
    gtk_widget_queue_draw(m_window);
    Pump();
  }
  int MessageBox(int messageId, std::u16string_view text, UINT type) override;

 private:
  void Build();
  void BuildAccess(GtkGrid* grid);
  void BuildNames(GtkGrid* grid);
  void BuildStatus(GtkGrid* grid);
  void BuildButtons(GtkGrid* grid);
  // Radio buttons of one group, one per row.
  void RadioGroup(GtkGrid* box, std::initializer_list<std::pair<const char*, int>> buttons);
  GtkWidget* Add(GtkWidget* widget, int id);
  GtkWidget* Frame(GtkGrid* grid, const char* title, int left, int top, int width, int height, GtkGrid*& inner);
  // Throws std::out_of_range for an id that was not registered through Add.
  GtkWidget* Widget(int id) const { return m_widgets.at(id); }
  void ShowProgress();
  // Handles what is pending without waiting for more. Signal handlers run inside it, so a click
  // can enter the dialog while one of its methods is still on the stack.
  static void Pump() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  void Connect(CConfigDlg& dialog);

  GtkWidget* m_window = nullptr;
  std::map<int, GtkWidget*> m_widgets;
  // UTF-8 copy of the user list, in the same order as the combo box shows it.
  std::vector<std::string> m_users;
  GMainLoop* m_loop = nullptr;
  // Stays IDCANCEL unless EndDialog sets another result.
  int m_result = IDCANCEL;
  bool m_updating = false;
  bool m_dropping = false;
  int m_low = 0;
  int m_high = 100;
  int m_step = 10;
  int m_pos = 0;
  GdkCursor* m_wait = nullptr;
  // Borrowed from RunModal's caller; it must outlive the loop, whose handlers call it.
  CConfigDlg* m_dialog = nullptr;
};

// Hands the widget back so that creating, registering and attaching fit in one expression.
GtkWidget* GtkConfigView::Add(GtkWidget* widget, int id) {
  Name(widget, id);
  m_widgets[id] = widget;
  return widget;
}

// Puts a titled frame into the given cells of the outer grid and returns through inner the empty
// grid within it, which the caller fills.
GtkWidget* GtkConfigView::Frame(GtkGrid* grid, const char* title, int left, int top, int width, int height,
                                GtkGrid*& inner) {
  GtkWidget* frame = gtk_frame_new(title);
  GtkWidget* box = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(box), 4);
  gtk_grid_set_column_spacing(GTK_GRID(box), 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  gtk_container_add(GTK_CONTAINER(frame), box);
  gtk_grid_attach(grid, frame, left, top, width, height);
  inner = GTK_GRID(box);
  return frame;
}

// The outer grid has two columns. On the left the access frame spans rows 0 and 1, beside the line
// names and the control mode; PBX access and status share row 2, the version line and the buttons
// row 3.
void GtkConfigView::Build() {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(m_window, "101");
  gtk_window_set_title(GTK_WINDOW(m_window), Utf8(kDialogTitle).c_str());
  gtk_window_set_resizable(GTK_WINDOW(m_window), TRUE);
  gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
  GtkWidget* outer = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(outer), 8);
  gtk_grid_set_column_spacing(GTK_GRID(outer), 8);
  gtk_container_set_border_width(GTK_CONTAINER(outer), 10);
  gtk_container_add(GTK_CONTAINER(m_window), outer);
  GtkGrid* grid = GTK_GRID(outer);
  BuildAccess(grid);
  BuildNames(grid);
  BuildStatus(grid);
  BuildButtons(grid);
  // Without this mask the window need not receive button releases, and the right-click handler in
  // Connect depends on them.
  gtk_widget_add_events(m_window, GDK_BUTTON_RELEASE_MASK);
}

void GtkConfigView::BuildAccess(GtkGrid* grid) {
  GtkGrid* box = nullptr;
  // "Gateway Platform Access": host, account, password, non-standard port.
  Frame(grid, "Gateway Platform Access", 0, 0, 1, 2, box);
  const std::pair<const char*, int> fields[] = {{"Gateway", IDC_HOST}, {"Account", IDC_ACCOUNT}, {"Password", IDC_PASSWORD}};
  // Counts on past the loop: the three fields take rows 0 to 2, which leaves row 3 for the port's
  // check box and entry.
  int row = 0;
  for (const auto& [label, id] : fields) {
    gtk_grid_attach(box, gtk_label_new(label), 0, row, 1, 1);
    GtkWidget* entry = Add(gtk_entry_new(), id);
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_grid_attach(box, entry, 1, row++, 1, 1);
  }
  gtk_entry_set_visibility(GTK_ENTRY(Widget(IDC_PASSWORD)), FALSE);
  gtk_grid_attach(box, Add(gtk_check_button_new_with_label("Use non-standard Port"), IDC_NONSTDPORT), 0, row, 1, 1);
  gtk_grid_attach(box, Add(gtk_entry_new(), IDC_PORT), 1, row, 1, 1);

  // "PBX Access": the user, an editable sorted list.
  Frame(grid, "PBX Access", 0, 2, 1, 1, box);
  gtk_grid_attach(box, gtk_label_new("Username"), 0, 0, 1, 1);
  GtkWidget* users = Add(gtk_combo_box_text_new_with_entry(), IDC_USER);
  gtk_widget_set_hexpand(users, TRUE);
  gtk_grid_attach(box, users, 1, 0, 1, 1);
}

void GtkConfigView::RadioGroup(GtkGrid* box, std::initializer_list<std::pair<const char*, int>> buttons) {
  GtkWidget* group = nullptr;
  int row = 0;
  for (const auto& [label, id] : buttons) {
    // Each button joins the group of the one before it; the null for the first starts a new group.
    // GTK ticks the first button of a group, so a choice exists even before the dialog sets one.
    group = gtk_radio_button_new_with_label_from_widget(group ? GTK_RADIO_BUTTON(group) : nullptr, label);
    gtk_grid_attach(box, Add(group, id), 0, row++, 1, 1);
  }
}

void GtkConfigView::BuildNames(GtkGrid* grid) {
  GtkGrid* box = nullptr;
  // "TAPI Line Names" and "Control": two radio groups.
  Frame(grid, "TAPI Line Names", 1, 0, 1, 1, box);
  RadioGroup(box, {{"Name", IDC_NAME_CN},
                   {"Nickname", IDC_NAME_NICK},
                   {"Number", IDC_NAME_NUMBER},
                   {"Use specified template", IDC_NAME_TEMPLATE}});
  // Row 4 lies directly below the four radio buttons in rows 0 to 3.
  gtk_grid_attach(box, Add(gtk_entry_new(), IDC_TEMPLATE), 0, 4, 1, 1);
  Frame(grid, "Control", 1, 1, 1, 1, box);
  RadioGroup(box, {{"Control selected user, monitor all users", IDC_CONTROL_SELECTED},
                   {"Control and monitor all users", IDC_CONTROL_ALL},
                   {"Monitor all users", IDC_MONITOR_ALL}});
}

void GtkConfigView::BuildStatus(GtkGrid* grid) {
  GtkGrid* box = nullptr;
  // "Status": display-only boxes and the progress bar.
  Frame(grid, "Status", 1, 2, 1, 1, box);
  const std::pair<const char*, int> status[] = {{"Gateway", IDC_ST_GATEWAY}, {"Port", IDC_ST_PORT}, {"GW", IDC_ST_GW},
                                                {"Account", IDC_ST_ACCOUNT}, {"PBX", IDC_ST_PBX}, {"User", IDC_ST_USER}};
  for (int i = 0; i < 6; ++i) {
    GtkWidget* check = Add(gtk_check_button_new_with_label(status[i].first), status[i].second);
    // Insensitive to the user, yet SetCheck can still tick it.
    gtk_widget_set_sensitive(check, FALSE);
    // Three boxes to a row: "PBX" has index 4 and lands in column 1, row 1. The progress bar then
    // spans all three columns in row 2.
    gtk_grid_attach(box, check, i % 3, i / 3, 1, 1);
  }
  gtk_grid_attach(box, Add(gtk_progress_bar_new(), IDC_PROGRESS), 0, 2, 3, 1);
}

void GtkConfigView::BuildButtons(GtkGrid* grid) {
  // The version line and the buttons; OK is the default.
  GtkWidget* version = Add(gtk_label_new(""), IDC_VERSION);
  gtk_label_set_xalign(GTK_LABEL(version), 0);
  gtk_grid_attach(grid, version, 0, 3, 1, 1);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  for (const auto& [label, id] : {std::pair{"Verify", IDC_VERIFY}, std::pair{"Cancel", IDCANCEL}, std::pair{"OK", IDOK}})
    gtk_box_pack_start(GTK_BOX(buttons), Add(gtk_button_new_with_label(label), id), FALSE, FALSE, 0);
  gtk_grid_attach(grid, buttons, 1, 3, 1, 1);
  gtk_widget_set_can_default(Widget(IDOK), TRUE);
  gtk_window_set_default(GTK_WINDOW(m_window), Widget(IDOK));
}

void GtkConfigView::Connect(CConfigDlg& dialog) {
  m_dialog = &dialog;
  for (auto& [id, widget] : m_widgets) {
    // Check and radio buttons are GtkButtons too, so this one test takes in every control that
    // reports a command.
    if (!GTK_IS_BUTTON(widget)) continue;
    // The handler's data argument is taken up by the control id, so the view travels on the widget
    // itself.
    g_object_set_data(G_OBJECT(widget), "view", this);
    g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkWidget* button, gpointer data) {
                       auto* self = static_cast<GtkConfigView*>(g_object_get_data(G_OBJECT(button), "view"));
                       if (self->m_updating) return;
                       // A radio button reports its group's change twice: once leaving, once chosen.
                       if (GTK_IS_RADIO_BUTTON(button) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
                       // The toggle has already changed by now, so GetCheck gives the dialog the
                       // new state.
                       self->m_dialog->OnCommand(GPOINTER_TO_INT(data));
                     }),
                     GINT_TO_POINTER(id));
  }
  g_signal_connect(Widget(IDC_USER), "notify::popup-shown", G_CALLBACK(+[](GtkComboBox* combo, GParamSpec*, gpointer data) {
                     auto* self = static_cast<GtkConfigView*>(data);
                     gboolean shown = FALSE;
                     g_object_get(combo, "popup-shown", &shown, nullptr);
                     // The property changes on closing as well as on opening, and also through the
                     // popdown and popup calls below; none but the user's opening may pass.
                     if (!shown || self->m_dropping) return;
                     // The dialog may answer with a message first; the list opens afterwards.
                     self->m_dropping = true;
                     // An open list holds the input grab, which a message box from OnUserDropDown
                     // would need.
                     gtk_combo_box_popdown(combo);
                     self->m_dialog->OnUserDropDown();
                     // Reopened while m_dropping is still set, or this popup would start the same
                     // round again.
                     gtk_combo_box_popup(combo);
                     self->m_dropping = false;
                   }),
                   this);
  g_signal_connect(m_window, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) {
                     if (event->button != GDK_BUTTON_SECONDARY) return FALSE;
                     static_cast<GtkConfigView*>(data)->m_dialog->OnRButtonUp();
                     return TRUE;
                   }),
                   this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto* self = static_cast<GtkConfigView*>(data);
                     // The frame's close button acts as Cancel, and does nothing while Cancel is
                     // disabled. Returning TRUE keeps GTK from destroying the window, which the
                     // view still needs.
                     if (self->IsEnabled(IDCANCEL)) self->m_dialog->OnCommand(IDCANCEL);
                     return TRUE;
                   }),
                   this);
}

int GtkConfigView::RunModal(CConfigDlg& dialog) {
  Connect(dialog);
  gtk_widget_show_all(m_window);
  // The null context is the default one, the same that Pump serves.
  m_loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(m_loop);
  g_main_loop_unref(m_loop);
  // From here on a late EndDialog stores its result without touching the freed loop.
  m_loop = nullptr;
  gtk_widget_hide(m_window);
  return m_result;
}

// A combo box keeps its text in its child entry. Whatever is neither combo box nor label is
// treated as an entry, so ids of buttons and the progress bar do not belong here. No handler
// listens to text changes, so m_updating is not needed.
void GtkConfigView::SetText(int id, std::u16string_view text) {
  GtkWidget* widget = Widget(id);
  const std::string utf8 = Utf8(text);
  if (GTK_IS_COMBO_BOX(widget))
    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget))), utf8.c_str());
  else if (GTK_IS_LABEL(widget))
    gtk_label_set_text(GTK_LABEL(widget), utf8.c_str());
  else
    gtk_entry_set_text(GTK_ENTRY(widget), utf8.c_str());
}

std::u16string GtkConfigView::GetText(int id) const {
  GtkWidget* widget = Widget(id);
  const char* text = GTK_IS_COMBO_BOX(widget) ? gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget))))
                     : GTK_IS_LABEL(widget)   ? gtk_label_get_text(GTK_LABEL(widget))
                                              : gtk_entry_get_text(GTK_ENTRY(widget));
  return platform::Utf8ToWide(text != nullptr ? text : "");
}

void GtkConfigView::AddListItem(int, std::u16string_view text) {
  const std::string utf8 = Utf8(text);
  // Finds the first user that sorts after the new one, ignoring ASCII case: "Bob" goes to position
  // 1 between "adam" and "Carl". Equal names are kept, the newer after the older.
  const auto at = std::upper_bound(m_users.begin(), m_users.end(), utf8, [](const std::string& a, const std::string& b) {
    return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  // Taken before the insertion, which invalidates the iterator.
  const int position = static_cast<int>(at - m_users.begin());
  m_users.insert(at, utf8);
  gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(Widget(IDC_USER)), position, utf8.c_str());
}

void GtkConfigView::ShowProgress() {
  // An empty or reversed range counts as 1, which avoids dividing by zero. As a double, the span
  // keeps the fraction: position 2 in 0 to 8 shows 0.25.
  const double span = m_high > m_low ? m_high - m_low : 1;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Widget(IDC_PROGRESS)), std::clamp((m_pos - m_low) / span, 0.0, 1.0));
  Pump();
}

void GtkConfigView::SetWaitCursor(bool on) {
  GdkWindow* window = gtk_widget_get_window(m_window);
  // There is no window to carry a cursor until the dialog has been realized.
  if (window == nullptr) return;
  if (m_wait == nullptr) m_wait = gdk_cursor_new_from_name(gdk_window_get_display(window), "wait");
  gdk_window_set_cursor(window, on ? m_wait : nullptr);
  // The PBX request that follows blocks this thread: show the cursor first.
  gdk_display_flush(gdk_window_get_display(window));
  Pump();
}

int GtkConfigView::MessageBox(int messageId, std::u16string_view text, UINT type) {
  const UINT icon = type & kMbIconMask;
  const GtkMessageType kind = icon == platform::MB_ICONERROR         ? GTK_MESSAGE_ERROR
                              : icon == MB_ICONQUESTION             ? GTK_MESSAGE_QUESTION
                              : icon == MB_ICONWARNING              ? GTK_MESSAGE_WARNING
                              : icon == MB_ICONINFORMATION          ? GTK_MESSAGE_INFO
                                                                    : GTK_MESSAGE_OTHER;
  // The text is passed through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(m_window), GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s",
                                          Utf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(box), Utf8(kDialogTitle).c_str());
  gtk_widget_set_name(box, ("message-" + std::to_string(messageId)).c_str());
  std::vector<std::pair<const char*, int>> buttons;
  switch (type & kMbButtonMask) {
    case MB_YESNO:
      buttons = {{"_Yes", IDYES}, {"_No", IDNO}};
      break;
    case kMbYesNoCancel:
      buttons = {{"_Yes", IDYES}, {"_No", IDNO}, {"_Cancel", IDCANCEL}};
      break;
    default:
      buttons = {{"_OK", IDOK}};
      break;
  }
  // The answers serve directly as response ids. GTK's own responses, such as the one for a closed
  // frame, are negative, which is what the sign test after the run relies on.
  for (const auto& [label, answer] : buttons) gtk_dialog_add_button(GTK_DIALOG(box), label, answer);
  const size_t preferred = (type & kMbDefMask) == kMbDefButton3 ? 2 : (type & kMbDefMask) == kMbDefButton2 ? 1 : 0;
  // A default beyond the last button falls back to the last: button 3 asked of a Yes/No box gives
  // index 1, No.
  gtk_dialog_set_default_response(GTK_DIALOG(box), buttons[std::min(preferred, buttons.size() - 1)].second);
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  Pump();
  // Closing the box by its frame is the box's way out: Cancel where it has one, else No or OK.
  if (response > 0) return response;
  return buttons.back().second;
}

}  // namespace

// RTLD_NOLOAD loads nothing; it finds the toolkit already in the process, and RTLD_NODELETE then
// marks that copy as permanent.
void PinGtk() {
  // The toolkit registers its types with the object system, which outlives this library; were
  // the toolkit unloaded with the library, those entries would point into freed code and data.
  dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::unique_ptr<IConfigView> CreateGtkConfigView(std::u16string& whyNot) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either variable is enough, and an empty one counts as unset. whyNot is written just when no
  // view is returned.
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    whyNot = u"no display (DISPLAY is not set)";
    return nullptr;
  }
  // Unlike gtk_init, this form reports failure instead of ending the process, which matters inside
  // a library loaded by another program.
  if (!gtk_init_check(nullptr, nullptr)) {
    whyNot = u"the window toolkit cannot open the display";
    return nullptr;
  }
  return std::make_unique<GtkConfigView>();
}
