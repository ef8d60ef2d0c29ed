/*
 * Wraps a TBlueCentral backend as a Bluetooth LE link to one device. The constructor turns the
 * adapter on, DiscoverDevices scans with an upper-case name filter, Connect holds one device and
 * asks for its services, and reads and writes go through a task queue. TBlueIOThread's worker
 * wakes every PassMs, marks the head task as processing and hands it to the GUI thread, where
 * StartRead or StartWrite calls the backend. The backend's read and written signals then confirm
 * and pop that head. A head left unconfirmed for GiveUpPasses passes is cancelled and dropped, and
 * one process-wide recursive mutex guards every task list and its end mark.
 */
#include "Vek.BlueLE.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "SealwiseError.h"
#include "TGlobals.Codecs.h"

namespace {
// Serials start at 1 and are shared by all queues; Pass compares them to tell whether the head it
// cancels is still the one it saw, since two tasks can carry identical UUIDs, type and data.
std::atomic<quint64> NextTaskSerial{1};
const QString ScanErrorText = QStringLiteral("Can't turn on bluetooth communication.");
}  // namespace

// --- TBlueIOTask -------------------------------------------------------------------------

TBlueIOTask::TBlueIOTask(const QBluetoothUuid& AService, const QBluetoothUuid& AChar,
                         TIOType AType, const QByteArray& AData)
    : FCharacteristicUUID(AChar),
      FServiceUUID(AService),
      FIOType(AType),
      FData(AData),
      FSerial(NextTaskSerial++) {}

std::unique_ptr<TBlueIOTask> TBlueIOTask::CreateRead(const QBluetoothUuid& AServiceUUID,
                                                     const QBluetoothUuid& ACharacteristicUUID) {
  return std::unique_ptr<TBlueIOTask>(
      new TBlueIOTask(AServiceUUID, ACharacteristicUUID, ioRead, QByteArray()));
}

std::unique_ptr<TBlueIOTask> TBlueIOTask::CreateSend(const QBluetoothUuid& AServiceUUID,
                                                     const QBluetoothUuid& ACharacteristicUUID,
                                                     const QByteArray& AData) {
  return std::unique_ptr<TBlueIOTask>(
      new TBlueIOTask(AServiceUUID, ACharacteristicUUID, ioSend, AData));
}

// --- TBlueIOThread -----------------------------------------------------------------------

std::recursive_mutex& TBlueIOThread::SharedLock() {
  // Static, so one lock is shared by every TBlueIOThread in the process; being recursive, a thread
  // that already holds it can take it again.
  static std::recursive_mutex lock;
  return lock;
}

// With CreateSuspended true the worker does not run until Start, which lets TBlueLE install its
// callbacks before the first pass.
TBlueIOThread::TBlueIOThread(bool CreateSuspended) : FMainContext(std::make_unique<QObject>()) {
  if (!CreateSuspended) Start();
}

TBlueIOThread::~TBlueIOThread() {
  // The callbacks are emptied before the worker is stopped, and the posted hand-overs test them
  // before calling.
  FOnExecuteRead = nullptr;
  FOnExecuteWrite = nullptr;
  FOnTaskCancelled = nullptr;
  {
    const std::lock_guard<std::mutex> hold(FWakeLock);
    // FStop is set under FWakeLock so that a waiter in WaitForStop or RunOnMain cannot test the
    // predicate, miss the change and then sleep.
    FStop = true;
  }
  FWake.notify_all();
  // A worker blocked in RunOnMain on a hand-over the GUI thread has not run wakes because its wait
  // also ends on FStop, so this join returns.
  if (FThread.joinable()) FThread.join();
  // Hand-overs still posted go with their receiver.
  FMainContext.reset();
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  FList.clear();
  FEndCurrentTask = true;
}

void TBlueIOThread::Start() {
  // A second Start while the thread is joinable starts nothing.
  if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
}

void TBlueIOThread::Add(std::unique_ptr<TBlueIOTask> BlueIOTask) {
  if (!BlueIOTask) return;
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  FList.push_back(std::move(BlueIOTask));
}

void TBlueIOThread::AddFirst(std::unique_ptr<TBlueIOTask> BlueIOTask) {
  if (!BlueIOTask) return;
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  // A head already handed to the backend stays first, because the next answer confirms the head.
  // Example: [A processing, B] becomes [A, N, B]; with A not yet started, it becomes [N, A, B].
  if (!FList.empty() && FList.front()->Processing())
    FList.insert(FList.begin() + 1, std::move(BlueIOTask));
  else
    FList.push_front(std::move(BlueIOTask));
}

void TBlueIOThread::Clear() {
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  FList.clear();
  // The end mark makes a hand-over already posted see EndMarkSet and do nothing, and makes the
  // next pass return without touching the list.
  FEndCurrentTask = true;
}

int TBlueIOThread::Count() const {
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  return static_cast<int>(FList.size());
}

std::optional<TBlueIOTask> TBlueIOThread::Head() const {
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  if (FList.empty()) return std::nullopt;
  // A copy is returned, so the caller keeps nothing that points into a list the worker may pop.
  return *FList.front();
}

bool TBlueIOThread::Confirm(const QBluetoothUuid& AServiceUUID,
                            const QBluetoothUuid& ACharacteristicUUID, TIOType AIOType, bool) {
  // Pops the head only when it is processing and matches service, characteristic and type,
  // whatever the fourth argument says. It returns true when no task is in flight. Only a mismatch
  // returns false, and that leaves the head to time out.
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  if (FList.empty() || !FList.front()->Processing()) return true;
  const TBlueIOTask& head = *FList.front();
  if (head.ServiceUUID() != AServiceUUID || head.CharacteristicUUID() != ACharacteristicUUID ||
      head.IOType() != AIOType)
    return false;
  FList.pop_front();
  return true;
}

bool TBlueIOThread::TryConfirm(const QBluetoothUuid& AServiceUUID,
                               const QBluetoothUuid& ACharacteristicUUID, TIOType AIOType,
                               bool AConfirmOk) {
  // Does exactly what Confirm does.
  return Confirm(AServiceUUID, ACharacteristicUUID, AIOType, AConfirmOk);
}

bool TBlueIOThread::EndMarkSet() const {
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  return FEndCurrentTask;
}

bool TBlueIOThread::WaitForStop(int AMs) {
  std::unique_lock<std::mutex> lock(FWakeLock);
  // True as soon as FStop is set, false after AMs ms without it; Run takes false as the cue for
  // another pass, so passes come about every PassMs.
  return FWake.wait_for(lock, std::chrono::milliseconds(AMs), [this] { return FStop; });
}

void TBlueIOThread::Run() {
  // Counts the passes that found the same head still processing; it survives from pass to pass,
  // and Pass resets it whenever it starts or cancels a task.
  int passes = 0;
  while (!WaitForStop(PassMs)) Pass(passes);
}

void TBlueIOThread::Pass(int& APasses) {
  enum { None, StartTask, CancelTask } action = None;
  std::optional<TBlueIOTask> held;
  {
    const std::lock_guard<std::recursive_mutex> hold(SharedLock());
    // A set end mark uses up one pass: the mark is reset and nothing in the list is started or
    // cancelled.
    if (FList.empty() || FEndCurrentTask) {
      FEndCurrentTask = false;
      return;
    }
    TBlueIOTask& head = *FList.front();
    if (!head.Processing()) {
      head.SetProcessing(true);
      APasses = 0;
      action = StartTask;
    } else if (++APasses >= GiveUpPasses) {
      APasses = 0;
      action = CancelTask;
    }
    // The head is copied under the lock, because the hand-over to the GUI thread runs without the
    // lock while the list may change.
    held = head;
  }
  const TBlueIOTask task = *held;
  if (action == StartTask) {
    // Runs on the GUI thread, where the backend is called; RunOnMain blocks until it has run, so
    // one hand-over never overlaps the next pass.
    RunOnMain([this, task] {
      if (EndMarkSet()) return;
      if (task.IOType() == ioRead) {
        if (FOnExecuteRead) FOnExecuteRead(task.ServiceUUID(), task.CharacteristicUUID());
      } else if (FOnExecuteWrite) {
        FOnExecuteWrite(task.ServiceUUID(), task.CharacteristicUUID(), task.Data());
      }
    });
  } else if (action == CancelTask) {
    RunOnMain([this, task] {
      if (!EndMarkSet() && FOnTaskCancelled)
        FOnTaskCancelled(task.ServiceUUID(), task.CharacteristicUUID(), task.IOType());
    });
    const std::lock_guard<std::recursive_mutex> hold(SharedLock());
    // Pops only if the head is still the cancelled task: meanwhile Confirm may have popped it or
    // Clear emptied the list, and comparing serials keeps a newer task from being dropped.
    if (!FEndCurrentTask && !FList.empty() && FList.front()->Serial() == task.Serial())
      FList.pop_front();
  }
  const std::lock_guard<std::recursive_mutex> hold(SharedLock());
  // A Clear that arrived during this pass affects only the hand-over already posted; the next pass
  // starts with the mark cleared.
  FEndCurrentTask = false;
}

// Runs AAction on the GUI thread and waits until it has run, or until the worker is stopped.
void TBlueIOThread::RunOnMain(std::function<void()> AAction) {
  // The ticket is the count of finished hand-overs plus one; each pass posts at most one and waits
  // for it. Example: with 4 done the ticket is 5, and the worker sleeps until the count reaches 5.
  // A stopped worker posts nothing.
  quint64 ticket = 0;
  {
    const std::lock_guard<std::mutex> hold(FWakeLock);
    if (FStop) return;
    ticket = FHandOversDone + 1;
  }
  // FMainContext lives on the thread that built this object; the queued call runs from that
  // thread's event loop, never on the worker.
  QMetaObject::invokeMethod(
      FMainContext.get(),
      [this, action = std::move(AAction)] {
        action();
        {
          const std::lock_guard<std::mutex> hold(FWakeLock);
          ++FHandOversDone;
        }
        FWake.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(FWakeLock);
  // The wait also ends on FStop, so the destructor can join a worker whose hand-over will never
  // run.
  FWake.wait(lock, [this, ticket] { return FStop || FHandOversDone >= ticket; });
}

// --- TBlueLE ------------------------------------------------------------------------------

TBlueLE::TBlueLE(std::unique_ptr<TBlueCentral> ACentral) : FBle(std::move(ACentral)) {
  // Each backend signal is connected with this object as context, so its handler runs on this
  // object's thread and is cut when the object goes.
  connect(FBle.get(), &TBlueCentral::DeviceDiscovered, this, &TBlueLE::PlatformDeviceFound);
  connect(FBle.get(), &TBlueCentral::ScanFinished, this,
          [this] { EndOfScan(FBle->FoundDevices()); });
  connect(FBle.get(), &TBlueCentral::Connected, this, &TBlueLE::PlatformConnected);
  connect(FBle.get(), &TBlueCentral::Disconnected, this, &TBlueLE::PlatformDisconnected);
  connect(FBle.get(), &TBlueCentral::ServicesDiscovered, this, &TBlueLE::PlatformServices);
  // The notification flag is dropped here; PlatformRead tells notifications apart by whether the
  // characteristic is subscribed.
  connect(FBle.get(), &TBlueCentral::CharacteristicRead, this,
          [this](const QString& AAddress, const QBluetoothUuid& AService,
                 const QBluetoothUuid& AChar, const QByteArray& AValue, int AStatus, bool) {
            PlatformRead(AAddress, AService, AChar, AValue, AStatus);
          });
  connect(FBle.get(), &TBlueCentral::CharacteristicWritten, this, &TBlueLE::PlatformWritten);

  // TurnAdapterOn catches the std::exception that PowerOn raises, so a failed turn-on leaves the
  // object in bsNoBluetooth instead of leaving the constructor with an error.
  FState = TurnAdapterOn() ? bsDisconnected : bsNoBluetooth;

  // Built suspended and started only after its callbacks are set, so its first pass cannot find
  // them empty.
  FBlueIOThread = std::make_unique<TBlueIOThread>(true);
  FBlueIOThread->SetOnExecuteRead(
      [this](const QBluetoothUuid& AService, const QBluetoothUuid& AChar) {
        StartRead(AService, AChar);
      });
  FBlueIOThread->SetOnExecuteWrite([this](const QBluetoothUuid& AService,
                                          const QBluetoothUuid& AChar, const QByteArray& AData) {
    StartWrite(AService, AChar, AData);
  });
  // Cancelled tasks are dropped without any report.
  FBlueIOThread->SetOnTaskCancelled(
      [](const QBluetoothUuid&, const QBluetoothUuid&, TIOType) {});
  FBlueIOThread->Start();
}

TBlueLE::~TBlueLE() {
  // The worker is stopped first so no task starts during teardown. The backend's signals are then
  // cut, so a Disconnected it reports after Disconnect never reaches this object.
  FBlueIOThread.reset();
  FBle->disconnect(this);
  Disconnect();
  // An adapter the user had on stays on.
  if (FAdapterTurnedOnHere) {
    try {
      FBle->PowerOff();
    } catch (const std::exception&) {
      // Switching the adapter off is a courtesy; the program is leaving anyway.
    }
  }
  FSubscriptions.clear();
}

// The latest turn-on decides: an adapter that came on (even when the call raised late) was
// turned on here; one that stayed off was not.
void TBlueLE::PowerOnAdapter() {
  // An adapter that is already on returns at once and leaves FAdapterTurnedOnHere as it was.
  if (FBle->IsPoweredOn()) return;
  try {
    FBle->PowerOn();
  } catch (const std::exception&) {
    FAdapterTurnedOnHere = FBle->IsPoweredOn();
    throw;
  }
  FAdapterTurnedOnHere = FBle->IsPoweredOn();
}

// One attempt, and a second while the adapter is still off; an attempt that raises gets one
// more try of its own.
bool TBlueLE::TurnAdapterOn() {
  // Example: the first PowerOn raises with the adapter still off, and the inner retry returns
  // without raising but the adapter stays off, so the loop tries again. If both calls raise on
  // that second attempt, false comes back. At most four PowerOn calls are made.
  for (int attempt = 0; attempt < 2 && !FBle->IsPoweredOn(); ++attempt) {
    try {
      PowerOnAdapter();
    } catch (const std::exception&) {
      if (FBle->IsPoweredOn()) break;
      try {
        PowerOnAdapter();
      } catch (const std::exception&) {
        return false;
      }
    }
  }
  return FBle->IsPoweredOn();
}

bool TBlueLE::IsSubscribed(const QBluetoothUuid& ACharacteristicUUID) const {
  // Matches on the characteristic UUID alone, whichever service it belongs to.
  for (const TBlueCharacteristicInfo& c : FSubscriptions)
    if (c.Uuid == ACharacteristicUUID) return true;
  return false;
}

void TBlueLE::Connect(const TBlueDeviceInfo& ADevice) {
  if (ADevice.Address.isEmpty()) return;
  // The scan timer is dropped so its end cannot run during the connection; from bsConnecting on,
  // EndOfScan returns at once.
  FTimerDiscoverDevicesEnd.reset();
  FState = bsConnecting;
  FDevice = ADevice;
  // Services are forgotten so that PlatformConnected asks for them again for this device.
  FServices.clear();
  FBle->ConnectDevice(ADevice.Address);
  // Service discovery is asked for at once; the backend starts it when the link is up.
  PlatformConnected(ADevice.Address);
}

void TBlueLE::Connect(const QString& SerialNumber) {
  for (const TBlueDeviceInfo& device : FBle->FoundDevices()) {
    // The address must equal, as stored, a device from the backend's last scan; an unknown address
    // does nothing.
    if (device.Address == SerialNumber) {
      Connect(device);
      return;
    }
  }
}

void TBlueLE::Disconnect(bool) {
  FState = bsDisconnected;
  // The queue is cleared first so no further task starts on the old device; notifications are
  // turned off before the link is dropped. With no device held, only the state and the lists are
  // reset.
  if (FBlueIOThread) FBlueIOThread->Clear();
  if (FDevice) {
    const QString address = FDevice->Address;
    for (const TBlueCharacteristicInfo& c : std::as_const(FSubscriptions))
      FBle->SetNotify(address, c.ServiceUuid, c.Uuid, false);
    FBle->DisconnectDevice(address);
    FDevice.reset();
  }
  FServices.clear();
  FSubscriptions.clear();
}

void TBlueLE::DiscoverDevices(const QStringList& ADeviceNames) {
  // Runs only from bsDisconnected; a call while scanning, connecting or connected returns without
  // effect.
  if (FState != bsDisconnected) return;
  FFilter.clear();
  for (const QString& name : ADeviceNames) FFilter << name.toUpper();
  // A powered-off adapter and a failed StartScan raise the same ESealwiseError, with the state
  // left as it was.
  if (!FBle->IsPoweredOn()) throw ESealwiseError(ScanErrorText);
  try {
    FBle->StartScan(ScanMs);
  } catch (const std::exception&) {
    throw ESealwiseError(ScanErrorText);
  }
  FState = bsDiscovering;
  // Whichever comes first, the backend's ScanFinished or this single-shot timer of ScanMs, calls
  // EndOfScan.
  FTimerDiscoverDevicesEnd = std::make_unique<QTimer>();
  FTimerDiscoverDevicesEnd->setSingleShot(true);
  connect(FTimerDiscoverDevicesEnd.get(), &QTimer::timeout, this, &TBlueLE::TimerEndOfScan);
  FTimerDiscoverDevicesEnd->start(ScanMs);
}

bool TBlueLE::NameMatches(const QString& AName) const {
  // Both sides are compared in upper case by substring: the filter {"KX52"} accepts a device named
  // "kx5210 pro". An empty filter accepts every name.
  if (FFilter.isEmpty()) return true;
  const QString upper = AName.toUpper();
  for (const QString& part : FFilter)
    if (upper.contains(part)) return true;
  return false;
}

std::optional<TBlueCharacteristicInfo> TBlueLE::Characteristic(
    const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID) const {
  // No held device gives nullopt, so a value here also proves FDevice is set.
  if (!FDevice) return std::nullopt;
  for (const TBlueServiceInfo& service : FServices) {
    // Only the first service with the UUID is searched; a characteristic missing there gives
    // nullopt.
    if (service.Uuid != AServiceUUID) continue;
    for (const TBlueCharacteristicInfo& c : service.Characteristics)
      if (c.Uuid == ACharacteristicUUID) return c;
    return std::nullopt;
  }
  return std::nullopt;
}

void TBlueLE::Subscribe(const QBluetoothUuid& AServiceUUID,
                        const QBluetoothUuid& ACharacteristicUUID) {
  if (!FDevice || IsSubscribed(ACharacteristicUUID)) return;
  const auto c = Characteristic(AServiceUUID, ACharacteristicUUID);
  if (!c) return;
  // Recorded before SetNotify is asked, so a value arriving at once is already treated as
  // subscribed; the list does not wait for NotifyChanged.
  FSubscriptions.append(*c);
  FBle->SetNotify(FDevice->Address, c->ServiceUuid, c->Uuid, true);
}

void TBlueLE::Unsubscribe(const QBluetoothUuid& AServiceUUID,
                          const QBluetoothUuid& ACharacteristicUUID) {
  // Matches on the characteristic UUID alone and removes one entry, the last that matches.
  for (int i = FSubscriptions.size() - 1; i >= 0; --i) {
    if (FSubscriptions[i].Uuid != ACharacteristicUUID) continue;
    if (FDevice) FBle->SetNotify(FDevice->Address, AServiceUUID, ACharacteristicUUID, false);
    FSubscriptions.removeAt(i);
    return;
  }
}

void TBlueLE::Read(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID) {
  // Queued in any state; with no device held, StartRead finds no characteristic and the task waits
  // until it is given up.
  FBlueIOThread->Add(TBlueIOTask::CreateRead(AServiceUUID, ACharacteristicUUID));
}

void TBlueLE::Write(const QBluetoothUuid& AServiceUUID, const QBluetoothUuid& ACharacteristicUUID,
                    const QByteArray& AData, bool) {
  // Before bsConnected the data is dropped, not queued.
  if (FState < bsConnected) return;
  FBlueIOThread->Add(TBlueIOTask::CreateSend(AServiceUUID, ACharacteristicUUID, AData));
}

void TBlueLE::WriteNow(const QBluetoothUuid& AServiceUUID,
                       const QBluetoothUuid& ACharacteristicUUID, const QByteArray& AData, bool) {
  if (FState < bsConnected) return;
  // Goes to the front of the queue, or second when the head's answer is still awaited.
  FBlueIOThread->AddFirst(TBlueIOTask::CreateSend(AServiceUUID, ACharacteristicUUID, AData));
}

// A characteristic that is not there starts nothing: its task runs into its time-out.
void TBlueLE::StartRead(const QBluetoothUuid& AService, const QBluetoothUuid& AChar) {
  if (!Characteristic(AService, AChar)) return;
  // FDevice is set here because Characteristic found a value.
  FBle->ReadCharacteristic(FDevice->Address, AService, AChar);
}

// The write goes the way the characteristic allows. A write without response is never
// reported back, so its task is confirmed once it is handed on.
void TBlueLE::StartWrite(const QBluetoothUuid& AService, const QBluetoothUuid& AChar,
                         const QByteArray& AData) {
  const auto c = Characteristic(AService, AChar);
  if (!c) return;
  // With bpWrite set the write asks for a response, even when write without response is also
  // allowed. Example: Properties 6 gives a write with response; Properties 4 gives one without,
  // which is confirmed at once.
  const bool withResponse = (c->Properties & bpWrite) != 0;
  FBle->WriteCharacteristic(FDevice->Address, AService, AChar, AData, withResponse);
  // This runs inside the hand-over, with the head marked processing, so Confirm pops it.
  if (!withResponse) FBlueIOThread->Confirm(AService, AChar, ioSend, true);
}

void TBlueLE::TimerEndOfScan() {
  FTimerDiscoverDevicesEnd.reset();
  EndOfScan(FBle->FoundDevices());
}

// A scan that ends once a connection is under way (the backend stops scanning to connect)
// must not mark the connection disconnected.
void TBlueLE::EndOfScan(const QList<TBlueDeviceInfo>& APlatformList) {
  if (FState >= bsConnecting) return;
  FState = bsDisconnected;
  if (!OnDeviceDiscoveringEnd) return;
  // Without a filter the backend's list goes out whole; otherwise only devices whose names match
  // go out.
  if (FFilter.isEmpty()) {
    OnDeviceDiscoveringEnd(APlatformList);
    return;
  }
  QList<TBlueDeviceInfo> matching;
  for (const TBlueDeviceInfo& device : APlatformList)
    if (NameMatches(device.Name)) matching.append(device);
  OnDeviceDiscoveringEnd(matching);
}

void TBlueLE::PlatformDeviceFound(const TBlueDeviceInfo& ADevice) {
  // Devices are reported only if the filter lets their name through, together with the RSSI of
  // that report.
  if (OnDeviceDiscovered && NameMatches(ADevice.Name)) OnDeviceDiscovered(ADevice, ADevice.Rssi);
}

bool TBlueLE::FromHeldDevice(const QString& AAddress) const {
  // The incoming address is trimmed and upper-cased before it is compared with the held one.
  return FDevice && FDevice->Address == BlueAddressText(AAddress);
}

// Connect asks for the services at once, and the platform's own connected event comes later:
// the services are asked for again only while none are known.
void TBlueLE::PlatformConnected(const QString& AAddress) {
  if (!FromHeldDevice(AAddress)) return;
  // Writes are accepted from this point, before the services are known.
  FState = bsConnected;
  if (FServices.isEmpty()) FBle->DiscoverServices(AAddress);
}

// One connected event per connection, however often the services are reported.
void TBlueLE::PlatformServices(const QString& AAddress, const QList<TBlueServiceInfo>& AServices) {
  if (!FromHeldDevice(AAddress) || !FServices.isEmpty()) return;
  if (AServices.isEmpty()) {
    // Asked again a moment later, so an empty answer cannot turn into a busy loop.
    QTimer::singleShot(RediscoverDelayMs, this, [this, address = FDevice->Address] {
      if (FromHeldDevice(address)) FBle->DiscoverServices(address);
    });
    return;
  }
  // Only the first non-empty list is kept; later reports for this connection stop at the check
  // above.
  FServices = AServices;
  FState = bsConnected;
  if (OnConnected) OnConnected(*FDevice);
}

void TBlueLE::PlatformDisconnected(const QString& AAddress) {
  if (!FromHeldDevice(AAddress)) return;
  // Disconnect runs first, so the handler finds the state bsDisconnected and no device held.
  Disconnect();
  if (OnDisconnected) OnDisconnected(this);
}

void TBlueLE::PlatformRead(const QString&, const QBluetoothUuid& AService,
                           const QBluetoothUuid& AChar, const QByteArray& AValue, int AStatus) {
  // Values that arrive before bsConnected are dropped and confirm nothing.
  if (FState < bsConnected) return;
  const bool subscribed = IsSubscribed(AChar);
  const bool ok = AStatus == TBlueStatus::Success;
  if (subscribed)
    FBlueIOThread->TryConfirm(AService, AChar, ioRead, ok);
  else
    FBlueIOThread->Confirm(AService, AChar, ioRead, ok);
  // Every value is passed on whatever its status, stamped with the time it arrived.
  Dispatch(TOSMessage::Create(subscribed, AChar, TGlobals::Now(), AValue));
}

void TBlueLE::PlatformWritten(const QString&, const QBluetoothUuid& AService,
                              const QBluetoothUuid& AChar, int AStatus) {
  // Confirm pops a matching head whatever the status.
  FBlueIOThread->Confirm(AService, AChar, ioSend, AStatus == TBlueStatus::Success);
}

// The message goes straight to the event it belongs to, on this thread.
void TBlueLE::Dispatch(const TOSMessage& AMessage) {
  const TOnBlueDataReaded& handler =
      AMessage.IsSubscribbed ? OnSubscribbedDataReaded : OnDataReaded;
  // The handler is copied before the call, so a handler that replaces itself while running keeps
  // running on its own copy.
  if (const auto copy = handler) copy(AMessage.UUID, AMessage.DateTime, AMessage.Data);
}
