// Which view the dialog runs in: the scripted view when BRENMOOR_UI_SCRIPT is set, else the
// window of the library's windowing toolkit, when there is a display to show it on.
#pragma once

#include <memory>
#include <string>

#include "config_view.h"

// Makes the window view, or none with the reason why (no display, the toolkit failed).
using WindowViewFactory = std::unique_ptr<IConfigView> (*)(std::u16string& whyNot);

// Set once by the library that carries a window view; tests leave it unset.
void SetWindowViewFactory(WindowViewFactory factory);

// The view for one dialog or message, or none (traced with the reason), in which case the
// operation fails instead of waiting for a user who cannot see it.
std::unique_ptr<IConfigView> CreateConfigView();
