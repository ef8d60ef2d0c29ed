#pragma once
#include <QBluetoothUuid>
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Vek.BlueCentral.h"

// A small Bluetooth LE central layer over the central-role backend: one peripheral at a time,
// a scan with a name filter, notifications, and a queue that runs one characteristic read or
// write at a time and waits for its completion report before starting the next.

// Ordered: states are compared with "at least".
enum TBlueState : quint8 {
  bsUndefined = 0,
  bsNoBluetooth = 1,
  bsDisconnected = 2,
  bsDiscovering = 3,
  bsConnecting = 4,
  bsConnected = 5,
};

enum TIOType : quint8 { ioRead = 0, ioSend = 1 };

// One queued operation.
class TBlueIOTask {
 public:
  static std::unique_ptr<TBlueIOTask> CreateRead(const QBluetoothUuid& AServiceUUID,
                                                 const QBluetoothUuid& ACharacteristicUUID);
  static std::unique_ptr<TBlueIOTask> CreateSend(const QBluetoothUuid& AServiceUUID,
                                                 const QBluetoothUuid& ACharacteristicUUID,
                                                 const QByteArray& AData);

  const QBluetoothUuid& ServiceUUID() const { return FServiceUUID; }
  const QBluetoothUuid& CharacteristicUUID() const { return FCharacteristicUUID; }
  TIOType IOType() const { return FIOType; }
  const QByteArray& Data() const { return FData; }
  bool Processing() const { return FProcessing; }
  void SetProcessing(bool AValue) { FProcessing = AValue; }
  // Tells tasks apart even when one is freed and another takes its memory.
  quint64 Serial() const { return FSerial; }

 private:
  TBlueIOTask(const QBluetoothUuid& AService, const QBluetoothUuid& AChar, TIOType AType,
              const QByteArray& AData);

  QBluetoothUuid FCharacteristicUUID;
  QBluetoothUuid FServiceUUID;
  TIOType FIOType;
  QByteArray FData;
  bool FProcessing = false;
  quint64 FSerial;
};

// The queue worker. Each pass (every 100 ms) starts the head task on the GUI thread, or counts
// one more pass of waiting for its confirmation; after 10 passes the task gives up. Clear sets
// the end mark, which keeps the worker from starting or timing out a task it took before the
// clearing. The worker's hand-overs to the GUI thread wait together with the stop request, so
// destroying the worker on the GUI thread never deadlocks.
class TBlueIOThread {
 public:
  static constexpr int PassMs = 100;
  static constexpr int GiveUpPasses = 10;

  using TOnExecuteRead =
      std::function<void(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharUUID)>;
  using TOnExecuteWrite = std::function<void(const QBluetoothUuid& AServiceUUID,
                                             const QBluetoothUuid& ACharUUID,
                                             const QByteArray& ASendData)>;
  using TOnTaskCancelled = std::function<void(const QBluetoothUuid& AServiceUUID,
                                              const QBluetoothUuid& ACharUUID, TIOType AIOType)>;

  // Created on the GUI thread, where the handlers run.
  explicit TBlueIOThread(bool CreateSuspended = true);
  ~TBlueIOThread();
  TBlueIOThread(const TBlueIOThread&) = delete;
  TBlueIOThread& operator=(const TBlueIOThread&) = delete;

  void Start();

  // Handlers are set and read on the GUI thread only.
  void SetOnExecuteRead(TOnExecuteRead AHandler) { FOnExecuteRead = std::move(AHandler); }
  void SetOnExecuteWrite(TOnExecuteWrite AHandler) { FOnExecuteWrite = std::move(AHandler); }
  void SetOnTaskCancelled(TOnTaskCancelled AHandler) { FOnTaskCancelled = std::move(AHandler); }

  void Add(std::unique_ptr<TBlueIOTask> BlueIOTask);
  // Behind a task in progress, else at the head.
  void AddFirst(std::unique_ptr<TBlueIOTask> BlueIOTask);
  void Clear();
  int Count() const;
  bool IsEmpty() const { return Count() <= 0; }
  // Removes the head task when it is in progress and is this operation (true); true as well
  // when no task is in progress; false when the task in progress is another one. The status
  // is not looked at: a failed operation confirms its task like a good one.
  bool Confirm(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID,
               TIOType AIOType, bool AConfirmOk);
  bool TryConfirm(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID,
                  TIOType AIOType, bool AConfirmOk);
  // The head task's kind, characteristic and whether it runs (for looking on from outside).
  std::optional<TBlueIOTask> Head() const;

 private:
  void Run();
  void Pass(int& APasses);
  void RunOnMain(std::function<void()> AAction);
  bool EndMarkSet() const;
  bool WaitForStop(int AMs);

  // Every queue worker shares this lock; held only around list access.
  static std::recursive_mutex& SharedLock();

  std::deque<std::unique_ptr<TBlueIOTask>> FList;
  bool FEndCurrentTask = false;

  TOnExecuteRead FOnExecuteRead;
  TOnExecuteWrite FOnExecuteWrite;
  TOnTaskCancelled FOnTaskCancelled;

  std::unique_ptr<QObject> FMainContext;  // receives the hand-overs on the GUI thread
  std::mutex FWakeLock;
  std::condition_variable FWake;
  bool FStop = false;
  quint64 FHandOversDone = 0;
  std::thread FThread;
};

// One received value on its way from the backend's report to the data events.
struct TOSMessage {
  bool IsSubscribbed = false;
  QBluetoothUuid UUID;
  QDateTime DateTime;
  QByteArray Data;
  static TOSMessage Create(bool AIsSubscribbed, const QBluetoothUuid& AUUID,
                           const QDateTime& ADateTime, const QByteArray& AData) {
    return {AIsSubscribbed, AUUID, ADateTime, AData};
  }
};

class TBlueLE : public QObject {
  Q_OBJECT
 public:
  static constexpr int ScanMs = 3000;
  static constexpr int RediscoverDelayMs = 100;

  using TOnDeviceDiscovered = std::function<void(const TBlueDeviceInfo& ADevice, int Rssi)>;
  using TOnDeviceDiscoveringEnd = std::function<void(const QList<TBlueDeviceInfo>& ADeviceList)>;
  using TOnBlueConnected = std::function<void(const TBlueDeviceInfo& ADevice)>;
  using TOnBlueDisconnected = std::function<void(TBlueLE* Sender)>;
  using TOnBlueDataReaded = std::function<void(
      const QBluetoothUuid& CharacteristicUUID, const QDateTime& DateTime, const QByteArray& AData)>;

  explicit TBlueLE(std::unique_ptr<TBlueCentral> ACentral = CreateBlueCentral());
  ~TBlueLE() override;

  TBlueState State() const { return FState; }
  TBlueCentral* BLE() const { return FBle.get(); }
  // Turns an adapter that is off on (raising what the backend raises) and remembers whether
  // it came on: only an adapter this object turned on is turned off again when it is freed.
  void PowerOnAdapter();
  const std::optional<TBlueDeviceInfo>& Device() const { return FDevice; }
  TBlueIOThread& IOThread() { return *FBlueIOThread; }
  bool IsSubscribed(const QBluetoothUuid& ACharacteristicUUID) const;

  void Connect(const TBlueDeviceInfo& ADevice);
  void Connect(const QString& SerialNumber);
  void Disconnect(bool AHardDisconnect = false);
  // Raises ESealwiseError "Can't turn on bluetooth communication." when no scan can start.
  void DiscoverDevices(const QStringList& ADeviceNames);
  std::optional<TBlueCharacteristicInfo> Characteristic(
      const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID) const;
  void Subscribe(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID);
  void Unsubscribe(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID);
  void Read(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID);
  void Write(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID,
             const QByteArray& AData, bool AWaitForResponse);
  void WriteNow(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID,
                const QByteArray& AData, bool AWaitForResponse);

  TOnDeviceDiscovered OnDeviceDiscovered;
  TOnDeviceDiscoveringEnd OnDeviceDiscoveringEnd;
  TOnBlueConnected OnConnected;
  TOnBlueDisconnected OnDisconnected;
  TOnBlueDataReaded OnDataReaded;
  TOnBlueDataReaded OnSubscribbedDataReaded;

 private:
  bool TurnAdapterOn();
  bool NameMatches(const QString& AName) const;
  void StartRead(const QBluetoothUuid& AService, const QBluetoothUuid& AChar);
  void StartWrite(const QBluetoothUuid& AService, const QBluetoothUuid& AChar,
                  const QByteArray& AData);
  void EndOfScan(const QList<TBlueDeviceInfo>& APlatformList);
  void TimerEndOfScan();
  void PlatformDeviceFound(const TBlueDeviceInfo& ADevice);
  void PlatformConnected(const QString& AAddress);
  void PlatformDisconnected(const QString& AAddress);
  void PlatformServices(const QString& AAddress, const QList<TBlueServiceInfo>& AServices);
  void PlatformRead(const QString& AAddress, const QBluetoothUuid& AService,
                    const QBluetoothUuid& AChar, const QByteArray& AValue, int AStatus);
  void PlatformWritten(const QString& AAddress, const QBluetoothUuid& AService,
                       const QBluetoothUuid& AChar, int AStatus);
  void Dispatch(const TOSMessage& AMessage);
  bool FromHeldDevice(const QString& AAddress) const;

  std::unique_ptr<TBlueCentral> FBle;
  std::unique_ptr<TBlueIOThread> FBlueIOThread;
  QStringList FFilter;
  QList<TBlueCharacteristicInfo> FSubscriptions;
  QList<TBlueServiceInfo> FServices;
  TBlueState FState = bsUndefined;
  std::optional<TBlueDeviceInfo> FDevice;
  std::unique_ptr<QTimer> FTimerDiscoverDevicesEnd;
  bool FAdapterTurnedOnHere = false;
};
