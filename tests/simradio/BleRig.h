#pragma once
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "KX52xx.Data.Phys.BLE.h"
#include "KX52xx.Data.h"
#include "KX52xx.Sim.BleSession.h"
#include "Vek.BlueCentral.h"

// A central that hands every call on to another one (the simulated radio) and notes it with
// its time, so a test can see what went over the radio and when.
class TRecordingCentral final : public TBlueCentral {
 public:
  struct TCall {
    QString Op;
    QBluetoothUuid Characteristic;
    QByteArray Data;
    qint64 AtMs;
  };
  explicit TRecordingCentral(std::unique_ptr<TBlueCentral> AInner);

  bool IsPoweredOn() const override { return FInner->IsPoweredOn(); }
  void PowerOn() override { FInner->PowerOn(); }
  void PowerOff() override { FInner->PowerOff(); }
  TBlueAdapterProblem Problem() const override { return FInner->Problem(); }
  void StartScan(int ATimeoutMs) override;
  void StopScan() override { FInner->StopScan(); }
  QList<TBlueDeviceInfo> FoundDevices() const override { return FInner->FoundDevices(); }
  void ConnectDevice(const QString& AAddress) override;
  void DisconnectDevice(const QString& AAddress) override;
  void DiscoverServices(const QString& AAddress) override;
  void ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                          const QBluetoothUuid& AChar) override;
  void WriteCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                           const QBluetoothUuid& AChar, const QByteArray& AData,
                           bool AWithResponse) override;
  void SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                 const QBluetoothUuid& AChar, bool AOn) override;

  // Shared by every recording central of the process.
  static std::vector<TCall>& Calls();
  static QElapsedTimer& Clock();

 private:
  void Note(const QString& AOp, const QBluetoothUuid& AChar = {}, const QByteArray& AData = {});
  std::unique_ptr<TBlueCentral> FInner;
};

// The device model over the real Bluetooth LE link and the simulated radio, against an air:
// the kx52xx-sim program (--ble) or a session served in this process; or over the platform's
// own Bluetooth (Qt Bluetooth) against a device at an address, for measuring a real stack. The
// model gets settings and a record store of its own in a temporary folder. GUI thread only.
class TBleRig {
 public:
  static constexpr const char* Address = "D4:52:10:5E:A1:01";

  // The program with these extra arguments.
  explicit TBleRig(const QStringList& AProgramArguments);
  // A session of this process.
  explicit TBleRig(const KX52xxSimBleOptions& AOptions);
  // The device at this address, over the platform's Bluetooth.
  struct TPlatformDevice {
    QString Address;
  };
  explicit TBleRig(const TPlatformDevice& ADevice);
  ~TBleRig();
  TBleRig(const TBleRig&) = delete;
  TBleRig& operator=(const TBleRig&) = delete;

  bool Start();
  // Scans until the device is listed; true when it is.
  bool Discover(int ATimeoutMs = 15000);
  // Discovers, connects and waits for the model's connected event.
  bool Connect(int ATimeoutMs = 15000);
  bool WaitForConnectionSequence(int ATimeoutMs = 20000);

  TKX52xxDeviceData& Model() { return *FModel; }
  TKX52xxDataPhysBLE* Link() const;
  KX52xxSimBleSession* Session() const { return FSession.get(); }
  QString ErrorString() const { return FError; }
  QString DeviceAddress() const { return FAddress; }

  int Connected = 0;
  int Disconnected = 0;
  TDeviceDictionary Listed;

 private:
  bool StartProgram();
  bool StartAir();
  QTemporaryDir FDir;
  QString FAddress = QLatin1String(Address);
  bool FPlatform = false;
  QStringList FArguments;
  QProcess FProcess;
  std::unique_ptr<KX52xxSimBleSession> FSession;
  QString FSocketPath;
  std::unique_ptr<TKX52xxDeviceData> FModel;
  QString FError;
};
