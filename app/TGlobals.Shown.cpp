/*
 * Declares the logging category for shown-state lines and formats their times.
 */
#include "TGlobals.Shown.h"

#include <QDateTime>

Q_LOGGING_CATEGORY(lcShown, "sealwise.shown", QtWarningMsg)

QString ShownTime(const QDateTime& ADateTime) {
  return ADateTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
