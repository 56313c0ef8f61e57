// The one provider object of brenmoor.zor. Until the provider core brings its own provider
// class, the frame's base class serves: TAPI can load the library, negotiate, enumerate (no
// lines yet), initialise a device and shut it down again.
#include "provider.h"

namespace {
CServiceProvider g_Provider(u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER);
}  // namespace
