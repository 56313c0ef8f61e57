// The one provider object of brenmoor.zor, built when TAPI loads the library.
#include "tsp_provider.h"

namespace {
CTSPServiceProvider g_Provider;
}  // namespace
