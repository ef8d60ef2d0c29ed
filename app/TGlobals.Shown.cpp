#include "TGlobals.Shown.h"

Q_LOGGING_CATEGORY(lcShown, "sealwise.shown", QtWarningMsg)
