#pragma once
#include <QLoggingCategory>

// What the window shows, as lines for an observer that cannot look at it (a test on a machine
// without a screen): pages entered, messages, values that reach the pages. Off unless
// QT_LOGGING_RULES turns "sealwise.shown.info" on.
Q_DECLARE_LOGGING_CATEGORY(lcShown)

class QDateTime;
class QString;

// A date-time as the lines give it: its wall-clock fields, to the second.
QString ShownTime(const QDateTime& ADateTime);
