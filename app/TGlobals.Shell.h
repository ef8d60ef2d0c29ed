#pragma once
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include "Vek.PageControl.h"

class QWidget;
class QMessageBox;

// What the window shows, as lines for an observer that cannot look at it (a test on a machine
// without a screen): pages entered, messages, values that reach the pages. Off unless
// QT_LOGGING_RULES turns "sealwise.shown.info" on.
Q_DECLARE_LOGGING_CATEGORY(lcShown)

// The window-wide operations every page uses.
namespace TGlobals {

// Shows ATab in the page control that holds it. A page that is already shown runs its page
// control's change handler again (so its entry step repeats). Anything that is not a page of a
// page control is ignored.
void SwitchTab(QWidget* ATab, TTabTransition ATransition = TTabTransition::Slide);

// Shows AMessage (already translated) with an OK button and returns at once; the box closes
// and frees itself when answered.
QMessageBox* MsgWindow(const QString& AMessage);

// The entry of ilBattery for a battery level of the device: 0..4 the empty to full pictures,
// 5 charging, anything else no battery.
int BatteryLevelToImageIndex(int AbatteryLevel);

// Fills the "%s" placeholders of a (translated) text in order with AValues; placeholders
// beyond the values become empty. Inserted values are not searched again.
QString FillPlaceholders(const QString& ATemplate, const QStringList& AValues);

}  // namespace TGlobals
