#pragma once
#include <QString>

// The run's Bluetooth LE: which central backend the links use, and the one message about a
// computer without usable Bluetooth.
namespace TBluetooth {

// The links reach peripherals through the simulated radio, the air at ASocketPath, instead of
// the system's Bluetooth.
void UseSimulatedRadio(const QString& ASocketPath);

// From now on a Bluetooth LE link that cannot be made leaves its reason here, once per run.
void CollectNoBluetoothNotice();
// The reason left and not yet shown (empty if none); taking it marks it shown.
QString TakeNoBluetoothNotice();
// Forgets that the notice was given (tests run many windows in one process).
void ResetNoBluetoothNotice();

}  // namespace TBluetooth
