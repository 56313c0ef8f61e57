#include "tools.h"

template class String<3, 1>;
template class String<4, 1>;
template class String<5, 1>;
template class String<14, 0>;
template class String<16, 1>;
template class String<19, 0>;
template class String<32, 0>;
template class String<50, 0>;
template class String<64, 0>;
template class String<128, 0>;
template class String<135, 1>;
template class String<512, 0>;
