#pragma once
#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// The Bluetooth LE central role as the access layer and the firmware transfer need it, with a
// real backend (Qt Bluetooth over BlueZ) and a simulated one (the simulated radio). Every
// operation returns at once; results come as signals, on the thread that owns the object (the
// GUI thread), never from inside the call that asked for them.

// Why the adapter cannot be used, where the platform tells.
enum class TBlueAdapterProblem { None, Unknown, NoAdapter, PoweredOff, NoPermission };

// ATT status codes the layers look at; 0 is success.
namespace TBlueStatus {
constexpr int Success = 0;
constexpr int ReadNotPermitted = 0x02;
constexpr int WriteNotPermitted = 0x03;
constexpr int AttributeNotFound = 0x0A;
constexpr int NotConnected = 0x0E;
constexpr int Failure = 0x0E;
}  // namespace TBlueStatus

struct TBlueDeviceInfo {
  QString Address;  // "XX:XX:XX:XX:XX:XX", upper case
  QString Name;     // the advertised local name
  int Rssi = 0;
};

enum TBlueProperty : int {
  bpRead = 1,
  bpWrite = 2,
  bpWriteWithoutResponse = 4,
  bpNotify = 8,
};

struct TBlueCharacteristicInfo {
  QBluetoothUuid ServiceUuid;
  QBluetoothUuid Uuid;
  int Properties = 0;  // TBlueProperty flags
};

struct TBlueServiceInfo {
  QBluetoothUuid Uuid;
  QList<TBlueCharacteristicInfo> Characteristics;
};

// The one text form of an address and of a UUID, used on every side.
QString BlueAddressText(const QString& AAddress);
QString BlueUuidText(const QBluetoothUuid& AUuid);

class TBlueCentral : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~TBlueCentral() override = default;

  // Adapter. PowerOn raises ESealwiseError when the adapter cannot be turned on.
  virtual bool IsPoweredOn() const = 0;
  virtual void PowerOn() = 0;
  virtual void PowerOff() = 0;
  virtual TBlueAdapterProblem Problem() const = 0;

  // Scanning: DeviceDiscovered for each report, ScanFinished when it stops (after ATimeoutMs
  // or StopScan). StartScan raises ESealwiseError when no scan can start.
  virtual void StartScan(int ATimeoutMs) = 0;
  virtual void StopScan() = 0;
  // Every device reported by the last scan, once each.
  virtual QList<TBlueDeviceInfo> FoundDevices() const = 0;

  // One peripheral connection per address.
  virtual void ConnectDevice(const QString& AAddress) = 0;
  virtual void DisconnectDevice(const QString& AAddress) = 0;
  virtual void DiscoverServices(const QString& AAddress) = 0;
  virtual void ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                                  const QBluetoothUuid& ACharacteristic) = 0;
  // Without response no CharacteristicWritten follows.
  virtual void WriteCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                                   const QBluetoothUuid& ACharacteristic, const QByteArray& AData,
                                   bool AWithResponse) = 0;
  virtual void SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                         const QBluetoothUuid& ACharacteristic, bool AOn) = 0;

 signals:
  void DeviceDiscovered(const TBlueDeviceInfo& ADevice);
  void ScanFinished();
  void Connected(const QString& AAddress);
  // A link that ended, or an attempt that failed.
  void Disconnected(const QString& AAddress);
  void ServicesDiscovered(const QString& AAddress, const QList<TBlueServiceInfo>& AServices);
  // A read answer or (ANotification) a notification; AStatus 0 on success.
  void CharacteristicRead(const QString& AAddress, const QBluetoothUuid& AService,
                          const QBluetoothUuid& ACharacteristic, const QByteArray& AValue,
                          int AStatus, bool ANotification);
  void CharacteristicWritten(const QString& AAddress, const QBluetoothUuid& AService,
                             const QBluetoothUuid& ACharacteristic, int AStatus);
  void NotifyChanged(const QString& AAddress, const QBluetoothUuid& AService,
                     const QBluetoothUuid& ACharacteristic, bool AOn, int AStatus);
};

// Which backend new access objects use: Qt Bluetooth unless the program chose another (the
// simulated radio) or a test put in a scripted one.
using TBlueCentralFactory = std::function<std::unique_ptr<TBlueCentral>()>;
void SetBlueCentralFactory(TBlueCentralFactory AFactory);
std::unique_ptr<TBlueCentral> CreateBlueCentral();

Q_DECLARE_METATYPE(TBlueDeviceInfo)
