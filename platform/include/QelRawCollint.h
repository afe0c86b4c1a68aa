// QelRawCollint.h: list of ints indexed from 1 (declared beside the string list).
#ifndef QEL_RAW_COLLINT_H
#define QEL_RAW_COLLINT_H

#include "QelListValQelUnicodeString.h"

#endif
