#pragma once
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

#include "Vek.PageControl.h"

class ESealwiseError;
class QWidget;

// The window-wide operations every page uses.
namespace TGlobals {

// Shows ATab in the page control that holds it. A page that is already shown runs its page
// control's change handler again (so its entry step repeats). Anything that is not a page of a
// page control is ignored.
void SwitchTab(QWidget* ATab, TTabTransition ATransition = TTabTransition::Slide);

// Shows AMessage (already translated) with an OK button and returns at once; the box closes
// and frees itself when answered.
QMessageBox* MsgWindow(const QString& AMessage, QMessageBox::Icon AIcon = QMessageBox::NoIcon);

// Asks AMessage (already translated) with AButtons, ADefault preselected, and returns at once;
// AOnAnswer gets the button chosen (closing the box chooses its escape button). AModal keeps the
// user from the rest of the application until the box is answered.
QMessageBox* AskWindow(const QString& AMessage, QMessageBox::StandardButtons AButtons,
                       QMessageBox::StandardButton ADefault,
                       std::function<void(QMessageBox::StandardButton)> AOnAnswer,
                       bool AModal = false);

// The application's error display: the error's text, translated, in a message box.
void ShowError(const ESealwiseError& AError);

// The entry of ilBattery for a battery level of the device: 0..4 the empty to full pictures,
// 5 charging, anything else no battery.
int BatteryLevelToImageIndex(int AbatteryLevel);

// Fills the "%s" placeholders of a (translated) text in order with AValues; placeholders
// beyond the values become empty. Inserted values are not searched again.
QString FillPlaceholders(const QString& ATemplate, const QStringList& AValues);

}  // namespace TGlobals
