#pragma once
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMap>
#include <QSet>
#include <QTimer>
#include <map>
#include <memory>

#include "Vek.BlueCentral.h"

// The central role on Qt Bluetooth (BlueZ on Linux). Qt reports some failures only as errors
// (a connection attempt that fails never says "disconnected") and has no time-outs of its own,
// so this backend turns them into the interface's events and watches connection attempts and
// service discoveries (a service whose details never arrive would otherwise hold the link).
class TQtBlueCentral final : public TBlueCentral {
  Q_OBJECT
 public:
  static constexpr int ConnectWatchdogMs = 12000;
  static constexpr int PowerOnWaitMs = 1000;

  TQtBlueCentral();
  ~TQtBlueCentral() override;

  bool IsPoweredOn() const override;
  void PowerOn() override;
  void PowerOff() override;
  TBlueAdapterProblem Problem() const override;

  void StartScan(int ATimeoutMs) override;
  void StopScan() override;
  QList<TBlueDeviceInfo> FoundDevices() const override;

  void ConnectDevice(const QString& AAddress) override;
  void DisconnectDevice(const QString& AAddress) override;
  void DiscoverServices(const QString& AAddress) override;
  void ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                          const QBluetoothUuid& ACharacteristic) override;
  void WriteCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                           const QBluetoothUuid& ACharacteristic, const QByteArray& AData,
                           bool AWithResponse) override;
  void SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                 const QBluetoothUuid& ACharacteristic, bool AOn) override;

 private:
  struct TService {
    std::unique_ptr<QLowEnergyService> Service;
    QBluetoothUuid PendingRead;
    QBluetoothUuid PendingWrite;
    QSet<QBluetoothUuid> Notifying;  // characteristics whose notifications are on
  };

  void EnsureLocalDevice();
  void DeviceFound(const QBluetoothDeviceInfo& AInfo);
  void EndScan();
  void ControllerConnected();
  void ControllerGone();
  void ServiceDiscoveryFinished();
  void ServiceStateChanged();
  void AttachService(QLowEnergyService* AService);
  void ReportServicesWhenReady();
  QLowEnergyService* ServiceOf(const QString& AAddress, const QBluetoothUuid& AService) const;
  void Later(std::function<void()> AAction);

  std::unique_ptr<QBluetoothLocalDevice> FLocal;
  std::unique_ptr<QBluetoothDeviceDiscoveryAgent> FAgent;
  QMap<QString, TBlueDeviceInfo> FFound;
  QMap<QString, QBluetoothDeviceInfo> FFoundInfo;
  bool FScanning = false;

  std::unique_ptr<QLowEnergyController> FController;
  QString FAddress;
  bool FLinkUp = false;
  bool FServicesReported = false;
  bool FCreatingServices = false;
  std::map<QBluetoothUuid, TService> FServices;
  QTimer FWatchdog;
};
