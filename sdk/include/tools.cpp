/*
 * Compiles the members of every listed String instance once.
 */
#include "tools.h"

#define SDK_BUILD_STRING(n, sized) template class String<n, sized>;
SDK_STRING_INSTANCES(SDK_BUILD_STRING)
#undef SDK_BUILD_STRING
