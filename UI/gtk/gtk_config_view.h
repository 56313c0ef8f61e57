// The configuration dialog's window for people: GTK 3, the layout of dialog 101, each control a
// widget named after its id (so that tools and tests find it), message dialogs with the buttons,
// icon and default button asked for, the wait cursor while a PBX request runs and the
// right-click action. The only file of the UI that speaks to the toolkit.
#pragma once

#include <memory>
#include <string>

#include "config_view.h"

// Keeps the toolkit loaded for the life of the process, from the library's load on.
void PinGtk();

// The window, or none with the reason (no display, the toolkit would not start).
std::unique_ptr<IConfigView> CreateGtkConfigView(std::u16string& whyNot);
