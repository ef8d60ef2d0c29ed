/*
 * Stands in for the platform's central-role Bluetooth backend. Each request the link makes is
 * appended to Calls as a TCall, noting whether it came on this object's thread; only the power
 * calls change any state. Tests set the public fields to shape its answers, before or during a
 * test. They push platform events back into the link with the Raise methods, which emit the
 * TBlueCentral signals the link listens to. Of and Count filter the recorded calls by operation
 * name.
 */
#pragma once
// A scripted central-role backend: it records every call with the thread it came on, and the
// test raises the platform's events by hand.
#include <QThread>
#include <vector>

#include "SealwiseError.h"
#include "Vek.BlueCentral.h"

class TScriptedCentral final : public TBlueCentral {
 public:
  struct TCall {
    QString Op;  // "power", "scan", "stopscan", "connect", "disconnect", "discover", "read",
                 // "write", "notify-on", "notify-off"
    QString Address;
    QBluetoothUuid Service;
    QBluetoothUuid Characteristic;
    QByteArray Data;
    bool WithResponse = false;
    // True when the call came on the thread this object lives in, compared at the moment it is
    // recorded.
    bool OnGuiThread = true;
  };

  bool Powered = true;
  // Each failing PowerOn still records a "power" call before it throws.
  int PowerOnFailures = 0;    // the next PowerOn calls that raise
  // When false, PowerOn succeeds but leaves the adapter off.
  bool PowerOnTurnsOn = true;
  // A refused scan throws before recording, so it never appears as a "scan" call.
  bool ScanRefused = false;
  TBlueAdapterProblem AdapterProblem = TBlueAdapterProblem::None;
  // Returned unchanged by FoundDevices; the link also takes advertised names from it.
  QList<TBlueDeviceInfo> Found;
  std::vector<TCall> Calls;
  // Where the adapter's state is left when the backend is freed (its owner frees it).
  bool* PoweredAtEnd = nullptr;

  // Writing the state here lets a test see it after the link that owns this backend has freed it.
  ~TScriptedCentral() override {
    if (PoweredAtEnd) *PoweredAtEnd = Powered;
  }

  bool IsPoweredOn() const override { return Powered; }
  void PowerOn() override {
    Record(QStringLiteral("power"));
    if (PowerOnFailures > 0) {
      --PowerOnFailures;
      throw ESealwiseError(QStringLiteral("refused"));
    }
    if (PowerOnTurnsOn) Powered = true;
  }
  // Not recorded as a call; only the resulting Powered value shows it.
  void PowerOff() override { Powered = false; }
  TBlueAdapterProblem Problem() const override { return AdapterProblem; }
  void StartScan(int) override {
    if (ScanRefused) throw ESealwiseError(QStringLiteral("busy"));
    Record(QStringLiteral("scan"));
  }
  void StopScan() override { Record(QStringLiteral("stopscan")); }
  QList<TBlueDeviceInfo> FoundDevices() const override { return Found; }
  void ConnectDevice(const QString& AAddress) override {
    Record(QStringLiteral("connect"), AAddress);
  }
  void DisconnectDevice(const QString& AAddress) override {
    Record(QStringLiteral("disconnect"), AAddress);
  }
  void DiscoverServices(const QString& AAddress) override {
    Record(QStringLiteral("discover"), AAddress);
  }
  void ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                          const QBluetoothUuid& AChar) override {
    Record(QStringLiteral("read"), AAddress, AService, AChar);
  }
  void WriteCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                           const QBluetoothUuid& AChar, const QByteArray& AData,
                           bool AWithResponse) override {
    Record(QStringLiteral("write"), AAddress, AService, AChar, AData, AWithResponse);
  }
  void SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                 const QBluetoothUuid& AChar, bool AOn) override {
    Record(AOn ? QStringLiteral("notify-on") : QStringLiteral("notify-off"), AAddress, AService,
            AChar);
  }

  // Returns copies of the matching calls, in the order they were made.
  std::vector<TCall> Of(const QString& AOp) const {
    std::vector<TCall> found;
    for (const TCall& call : Calls)
      if (call.Op == AOp) found.push_back(call);
    return found;
  }
  size_t Count(const QString& AOp) const { return Of(AOp).size(); }

  // Platform events.
  void RaiseFound(const TBlueDeviceInfo& ADevice) { emit DeviceDiscovered(ADevice); }
  void RaiseScanFinished() { emit ScanFinished(); }
  void RaiseConnected(const QString& AAddress) { emit Connected(AAddress); }
  void RaiseDisconnected(const QString& AAddress) { emit Disconnected(AAddress); }
  void RaiseServices(const QString& AAddress, const QList<TBlueServiceInfo>& AServices) {
    emit ServicesDiscovered(AAddress, AServices);
  }
  void RaiseRead(const QString& AAddress, const QBluetoothUuid& AService,
                 const QBluetoothUuid& AChar, const QByteArray& AValue, bool ANotification,
                 int AStatus = 0) {
    // The signal takes the status before the notification flag, the reverse of this method's
    // parameter order.
    emit CharacteristicRead(AAddress, AService, AChar, AValue, AStatus, ANotification);
  }
  void RaiseWritten(const QString& AAddress, const QBluetoothUuid& AService,
                    const QBluetoothUuid& AChar, int AStatus = 0) {
    emit CharacteristicWritten(AAddress, AService, AChar, AStatus);
  }

 private:
  void Record(const QString& AOp, const QString& AAddress = {},
              const QBluetoothUuid& AService = {}, const QBluetoothUuid& AChar = {},
              const QByteArray& AData = {}, bool AWithResponse = false) {
    // The values follow TCall's field order, with the thread check filling OnGuiThread.
    Calls.push_back({AOp, AAddress, AService, AChar, AData, AWithResponse,
                     QThread::currentThread() == thread()});
  }
};
