#pragma once
#include <QBluetoothUuid>
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "KX52xx.Data.Phys.h"
#include "Vek.BlueLE.h"

// The device's GATT layout: the standard Device Information service, and the device's own
// service with the pressure, the alerts and events, and the command channel that carries
// command frames (as on USB, without checksum) both ways.
namespace KX52xxGatt {
QBluetoothUuid DeviceInformationService();
QBluetoothUuid DeviceService();
QBluetoothUuid DeviceNameCharacteristic();
QBluetoothUuid PressureCharacteristic();
QBluetoothUuid AlertsCharacteristic();
QBluetoothUuid CommandCharacteristic();

struct TEntry {
  TCmdID Code;
  QBluetoothUuid Service;
  QBluetoothUuid Characteristic;
};
// The entry of a command code, if the table has one.
std::optional<TEntry> EntryOf(TCmdID ACode);
// The code a received characteristic's value belongs to, if any.
std::optional<TCmdID> CodeOf(const QBluetoothUuid& ACharacteristic);

// A command frame as the link sends it: 0xAA, code, 0, payload length + 4, payload. Empty when
// the payload does not fit the one-byte length.
QByteArray BuildFrame(TCmdID ACmd, const QByteArray& APayload);

// What the link hands on for a value received under a table code: the command channel's
// frames become their own code and payload, event alerts take their device time.
struct TReceivedValue {
  TDateTime At;
  TCmdID Code;
  QByteArray Data;
};
TReceivedValue DecodeReceived(TCmdID ACode, const TDateTime& AAt, const QByteArray& AData,
                              bool ANotification);
}  // namespace KX52xxGatt

// The link to a KX52xx device over Bluetooth LE, on the access layer TBlueLE. Its state
// follows the access layer's: disconnected, discovering, discovered after a scan, connecting
// (also while the services are still being found), connected.
class TKX52xxDataPhysBLE final : public IKX52xxLocalLink,
                                 public std::enable_shared_from_this<TKX52xxDataPhysBLE> {
 public:
  using IKX52xxDataPhys::Write;

  static constexpr int PowerOnWaitMs = 500;
  static constexpr int SubscribeWaitMs = 100;

  // Raises ESealwiseError with the reason (after passing it to OnNoBluetooth) when the
  // computer offers no usable Bluetooth. AOwner: the creating model's handle, part of every
  // link's constructor; the link keeps none.
  TKX52xxDataPhysBLE(void* AOwner, const QString& AName,
                     std::unique_ptr<TBlueCentral> ACentral = CreateBlueCentral());
  ~TKX52xxDataPhysBLE() override;

  // Told the text (untranslated) when a link cannot be made for want of Bluetooth; the
  // program shows it to the user.
  static std::function<void(const QString& AMessage)> OnNoBluetooth;
  // The text for a backend's adapter problem.
  static QString NoBluetoothText(TBlueAdapterProblem AProblem);

  QString Name() const override { return FName; }
  QString DeviceID() const override { return FDeviceID; }
  void DiscoverDevices() override;
  void Connect(const QString& SerialNumber) override;
  void Disconnect() override;
  TDeviceState DeviceState() const override;
  bool IsDiscovering() const override { return FBlue->State() == bsDiscovering; }
  bool IsDiscovered() const override { return FBlue->State() > bsDiscovering; }
  bool IsConnected() const override { return FBlue->State() == bsConnected; }
  void Read(TCmdID ACmd) override;
  // An empty text sends nothing.
  void Write(TCmdID ACmd, const QString& AValue);
  void Write(TCmdID ACmd, const QByteArray& AData) override;
  void WriteNow(TCmdID ACmd, const QByteArray& AData) override;

  TBlueLE& Blue() const { return *FBlue; }

 private:
  void Send(TCmdID ACmd, const QByteArray& AData, bool AAtFront);
  void WaitResponsively(int AMs);
  void BlueConnected(const TBlueDeviceInfo& ADevice);
  void BlueDisconnected();
  void BlueDiscoveryEnded(const QList<TBlueDeviceInfo>& ADevices);
  void Received(const QBluetoothUuid& AChar, const QDateTime& AAt, const QByteArray& AData,
                bool ANotification);
  void StartScan();

  const QString FName;
  QString FDeviceID;
  std::unique_ptr<TBlueLE> FBlue;
  bool FLinkUp = false;     // OnConnected was raised for the present connection
  bool FScanEnded = false;  // a scan ended since the last connection
};
