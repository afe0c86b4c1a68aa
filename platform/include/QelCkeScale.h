// QelCkeScale.h: the platform's scale of a model.
#ifndef QEL_CKE_SCALE_H
#define QEL_CKE_SCALE_H

enum QelCkeScale { QelNormalScale = 1, LargeScale = 2, ExtraLargeScale = 3, QelSmallScale = 4 };

#endif
