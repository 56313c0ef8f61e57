// The configuration window for people, under a virtual display (xvfb-run): the test installs the
// provider through the library's export, types into the window's fields with key events as a
// keyboard would send them, presses Verify and OK against the test PBX, answers the message
// boxes with their default buttons, saves a screenshot of the window and checks the registry.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/tspi.h"
#include "regprofile.h"
#include "testpbx/test_pbx.h"

namespace {

constexpr const WCHAR* kProviderKey = u"morvaselkin\u00AE PBX TAPI Service Provider";

GtkWidget* FindNamed(GtkWidget* widget, const std::string& name) {
  if (name == gtk_widget_get_name(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* it = children; it != nullptr && found == nullptr; it = it->next)
    found = FindNamed(GTK_WIDGET(it->data), name);
  g_list_free(children);
  return found;
}

// A visible top-level window whose name starts so.
GtkWidget* Toplevel(const std::string& prefix) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* it = windows; it != nullptr && found == nullptr; it = it->next) {
    GtkWidget* window = GTK_WIDGET(it->data);
    if (gtk_widget_get_mapped(window) && std::string(gtk_widget_get_name(window)).rfind(prefix, 0) == 0) found = window;
  }
  g_list_free(windows);
  return found;
}

// One key press and release to the focused widget of the window, as the keyboard sends them.
void Key(GtkWidget* window, guint keyval) {
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.state = keys[0].level == 1 ? GDK_SHIFT_MASK : 0;
    }
    g_free(keys);
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

void Type(GtkWidget* window, const std::string& field, const std::string& text) {
  GtkWidget* widget = FindNamed(window, field);
  ASSERT_NE(widget, nullptr) << field;
  if (GTK_IS_COMBO_BOX(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  gtk_widget_grab_focus(widget);
  gtk_editable_delete_text(GTK_EDITABLE(widget), 0, -1);
  for (char c : text) Key(window, gdk_unicode_to_keyval(static_cast<guint32>(c)));
  EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(widget)), text) << field;
}

// The click runs from the main loop after the driver's tick has returned: a click that opens a
// message box waits in it, and the tick must be free to answer the box.
void Press(GtkWidget* window, const std::string& name) {
  GtkWidget* button = FindNamed(window, name);
  ASSERT_NE(button, nullptr) << name;
  g_idle_add(
      [](gpointer data) {
        gtk_button_clicked(GTK_BUTTON(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(button));
}

// Steps the test takes, each once the window is in the state it needs; the message boxes are
// answered with their default button as they come.
struct Driver {
  std::vector<std::function<bool()>> steps;  // a step answers false to be tried again
  size_t next = 0;
  std::vector<std::string> messages;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool timedOut = false;

  static gboolean Tick(gpointer data) {
    auto* self = static_cast<Driver*>(data);
    if (GtkWidget* box = Toplevel("message-")) {
      self->messages.push_back(gtk_widget_get_name(box));
      gtk_button_clicked(GTK_BUTTON(gtk_window_get_default_widget(GTK_WINDOW(box))));
      return G_SOURCE_CONTINUE;
    }
    if (std::chrono::steady_clock::now() > self->deadline) {
      self->timedOut = true;
      if (GtkWidget* window = Toplevel("101")) Press(window, "2");
      return G_SOURCE_REMOVE;
    }
    if (self->next < self->steps.size() && self->steps[self->next]()) ++self->next;
    return self->next < self->steps.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
};

TEST(GtkWindow, APersonConfiguresTheProviderInTheWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  ::unsetenv("BRENMOOR_UI_SCRIPT");
  brenmoor_testing::TempRoot root;
  testpbx::Config config;
  config.httpUser = "zor-admin";
  config.httpPassword = "window-pw";
  testpbx::TestPbx pbx(config);
  pbx.AddSampleUsers();
  ASSERT_TRUE(pbx.Start());

  HMODULE module = LoadLibraryW(platform::ToWindowsPath(BRENMOOR_UI_LIBRARY).c_str());
  ASSERT_NE(module, nullptr);
  auto install = reinterpret_cast<LONG (*)(TUISPIDLLCALLBACK, HWND, DWORD)>(GetProcAddress(module, "TUISPI_providerInstall"));
  ASSERT_NE(install, nullptr);

  Driver driver;
  // A step runs once the window is there and ready for it (false: try again on the next tick).
  const auto when = [&](std::function<bool(GtkWidget*)> ready, std::function<void(GtkWidget*)> action) {
    return [ready, action] {
      GtkWidget* w = Toplevel("101");
      if (w == nullptr || !ready(w)) return false;
      action(w);
      return true;
    };
  };
  const auto always = [](GtkWidget*) { return true; };
  driver.steps = {
      when(always,
           [&](GtkWidget* w) {
             Type(w, "1009", "127.0.0.1");
             Press(w, "1023");
           }),
      when([](GtkWidget* w) { return gtk_widget_get_sensitive(FindNamed(w, "1012")) == TRUE; },
           [&](GtkWidget* w) {
             Type(w, "1012", std::to_string(pbx.Port()));
             Type(w, "1008", "zor-admin");
             Type(w, "1007", "window-pw");
             Press(w, "1020");  // no user chosen yet: the list is fetched, the session check says 119
           }),
      when([&](GtkWidget* w) { return driver.messages.size() == 1; },
           [&](GtkWidget* w) {
             GtkWidget* users = FindNamed(w, "1019");
             GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(users));
             EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 6) << "_PARK_ twice, Alice, Bob, Carol, Trunk";
             gtk_combo_box_set_active(GTK_COMBO_BOX(users), 3);  // Bob, in the sorted list
             Press(w, "1029");
             Press(w, "1020");  // 126
           }),
      when([&](GtkWidget* w) { return driver.messages.size() == 2 && gtk_widget_get_sensitive(FindNamed(w, "1")); },
           [&](GtkWidget* w) {
             EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindNamed(w, "1014"))));
             EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(FindNamed(w, "1018"))));
             EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(FindNamed(w, "1007"))));
             EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(w))), "morvaselkin PBX ZOR Configuration");
             while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
             GdkWindow* gdkWindow = gtk_widget_get_window(w);
             GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdkWindow, 0, 0, gdk_window_get_width(gdkWindow),
                                                          gdk_window_get_height(gdkWindow));
             ASSERT_NE(shot, nullptr);
             EXPECT_TRUE(gdk_pixbuf_save(shot, UI_SCREENSHOT_PATH, "png", nullptr, nullptr));
             g_object_unref(shot);
             Press(w, "1");
           }),
  };
  g_timeout_add(100, &Driver::Tick, &driver);

  EXPECT_EQ(install(nullptr, nullptr, 5), 0);
  EXPECT_FALSE(driver.timedOut);
  EXPECT_EQ(driver.messages, (std::vector<std::string>{"message-119", "message-126"}));

  tsplib::RegistryProfile profile(kProviderKey);
  EXPECT_EQ(profile.GetDWord(0, u"UseZorUI"), 1u);
  EXPECT_EQ(profile.GetDWord(0, u"Device0"), 5u);
  EXPECT_EQ(profile.GetString(5, u"FQDN"), u"127.0.0.1");
  EXPECT_EQ(profile.GetDWord(5, u"Port"), pbx.Port());
  EXPECT_EQ(profile.GetString(5, u"User"), u"Bob");
  EXPECT_EQ(profile.GetDWord(5, u"ControlMode"), 1029u);
  for (const std::u16string& entry : platform::DebugOutputEntries())
    EXPECT_EQ(entry.find(u"window-pw"), std::u16string::npos);
  FreeLibrary(module);
}

}  // namespace
