/*
 * Chooses the view for the configuration dialog: a script from the environment comes first, then a
 * window from the registered factory, and if neither yields one the caller gets null and the trace
 * says why.
 */
#include "view_factory.h"

#include "scripted_view.h"
#include "ui_trace.h"

namespace {

WindowViewFactory g_windowFactory = nullptr;

}  // namespace

void SetWindowViewFactory(WindowViewFactory factory) { g_windowFactory = factory; }

std::unique_ptr<IConfigView> CreateConfigView() {
  if (std::optional<ScriptedView> scripted = ScriptedView::FromEnvironment())
    return std::make_unique<ScriptedView>(std::move(*scripted));
  // The reason traced if no factory has been registered.
  std::u16string whyNot = u"this library has no window view";
  if (g_windowFactory != nullptr)
    if (std::unique_ptr<IConfigView> window = g_windowFactory(whyNot)) return window;
  UiTrace(u"cannot show the configuration dialog: %s, and no script (%S) is set", whyNot,
          ScriptedView::kScriptVariable);
  return nullptr;
}
