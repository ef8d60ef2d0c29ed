/*
 * Runs the central role on Qt Bluetooth: powering the adapter, an LE scan, one connection at a
 * time, service discovery, characteristic reads and writes, and switching notifications on and
 * off, with every outcome emitted as the interface's signals. Scan reports pass through
 * DeviceFound into FFound and FFoundInfo, and ConnectDevice later builds its controller from the
 * stored entry. After the link comes up, DiscoverServices leads to ServiceDiscoveryFinished, which
 * creates and attaches service objects; ReportServicesWhenReady sends the list once none is still
 * discovering. ControllerGone is the one teardown path, reached on disconnection, on a connect
 * error or from the watchdog. Reads and writes record their characteristic per service, because
 * Qt's service errors name no characteristic.
 */
#include "Vek.Qt.BlueCentral.h"

#include <QEventLoop>
#include <QLowEnergyDescriptor>

#include "SealwiseError.h"

namespace {

const QString NoAdapterText = QStringLiteral("No Bluetooth adapter was found.");
const QString PoweredOffText = QStringLiteral("Bluetooth is turned off and could not be turned on.");

// Notify and Indicate both map to bpNotify, so a characteristic offering only Indicate still
// reports bpNotify; SetNotify chooses between the two itself.
int PropertiesOf(const QLowEnergyCharacteristic& AChar) {
  const auto props = AChar.properties();
  int result = 0;
  if (props & QLowEnergyCharacteristic::Read) result |= bpRead;
  if (props & QLowEnergyCharacteristic::Write) result |= bpWrite;
  if (props & QLowEnergyCharacteristic::WriteNoResponse) result |= bpWriteWithoutResponse;
  if (props & (QLowEnergyCharacteristic::Notify | QLowEnergyCharacteristic::Indicate))
    result |= bpNotify;
  return result;
}

}  // namespace

TQtBlueCentral::TQtBlueCentral() {
  EnsureLocalDevice();
  FWatchdog.setSingleShot(true);
  // A timeout counts as a lost link unless the link is up and the service list has gone out, so a
  // connect that never completes and a discovery that never reports both end in Disconnected.
  connect(&FWatchdog, &QTimer::timeout, this, [this] {
    if (!FLinkUp || !FServicesReported) ControllerGone();
  });
}

TQtBlueCentral::~TQtBlueCentral() {
  // Cutting the signals first keeps the last reports of the agent or controller from reaching this
  // object while it is being destroyed.
  if (FAgent) FAgent->disconnect(this);
  if (FController) FController->disconnect(this);
  FServices.clear();
}

// An unplugged adapter leaves its object invalid for good: a new one is made to look again.
void TQtBlueCentral::EnsureLocalDevice() {
  if (FLocal && FLocal->isValid()) return;
  FLocal = std::make_unique<QBluetoothLocalDevice>();
}

bool TQtBlueCentral::IsPoweredOn() const {
  return FLocal && FLocal->isValid() &&
         FLocal->hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

// NoAdapter is tested first because IsPoweredOn is false for a missing adapter too.
TBlueAdapterProblem TQtBlueCentral::Problem() const {
  if (!FLocal || !FLocal->isValid()) return TBlueAdapterProblem::NoAdapter;
  if (!IsPoweredOn()) return TBlueAdapterProblem::PoweredOff;
  return TBlueAdapterProblem::None;
}

// Qt reports no error for a refused power-on: the mode change is awaited for a moment.
void TQtBlueCentral::PowerOn() {
  EnsureLocalDevice();
  // EnsureLocalDevice may have made a new object that is still invalid, which means no adapter
  // exists.
  if (!FLocal->isValid()) throw ESealwiseError(NoAdapterText);
  if (IsPoweredOn()) return;
  // The wait ends on the first host mode change or after PowerOnWaitMs, whichever comes first; a
  // change to any mode other than powered off counts as success below.
  QEventLoop loop;
  QTimer::singleShot(PowerOnWaitMs, &loop, &QEventLoop::quit);
  connect(FLocal.get(), &QBluetoothLocalDevice::hostModeStateChanged, &loop, &QEventLoop::quit);
  FLocal->powerOn();
  // User input is held back during the wait, but timers and signals still run.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!IsPoweredOn()) throw ESealwiseError(PoweredOffText);
}

void TQtBlueCentral::PowerOff() {
  if (FLocal && FLocal->isValid()) FLocal->setHostMode(QBluetoothLocalDevice::HostPoweredOff);
}

// Each scan replaces the previous agent and empties the previous results, so FoundDevices lists
// only devices heard in this scan.
void TQtBlueCentral::StartScan(int ATimeoutMs) {
  if (!IsPoweredOn()) throw ESealwiseError(PoweredOffText);
  FFound.clear();
  FFoundInfo.clear();
  FAgent = std::make_unique<QBluetoothDeviceDiscoveryAgent>(FLocal->address());
  // The agent stops by itself after ATimeoutMs and emits finished, which ends in ScanFinished.
  FAgent->setLowEnergyDiscoveryTimeout(ATimeoutMs);
  connect(FAgent.get(), &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
          &TQtBlueCentral::DeviceFound);
  // A device BlueZ remembers is listed at once with RSSI 0 and is heard later only as an update.
  connect(FAgent.get(), &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
          [this](const QBluetoothDeviceInfo& AInfo, QBluetoothDeviceInfo::Fields AFields) {
            if (AFields & QBluetoothDeviceInfo::Field::RSSI) DeviceFound(AInfo);
          });
  connect(FAgent.get(), &QBluetoothDeviceDiscoveryAgent::finished, this, &TQtBlueCentral::EndScan);
  connect(FAgent.get(), &QBluetoothDeviceDiscoveryAgent::canceled, this, &TQtBlueCentral::EndScan);
  connect(FAgent.get(), &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
          &TQtBlueCentral::EndScan);
  // Set before start so that a finish reported during start still reaches EndScan.
  FScanning = true;
  FAgent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
  // start reports failure through error(); the flag is reset so a later signal from this agent
  // emits no ScanFinished, and the caller gets Qt's error text as an exception.
  if (FAgent->error() != QBluetoothDeviceDiscoveryAgent::NoError) {
    FScanning = false;
    throw ESealwiseError(FAgent->errorString());
  }
}

void TQtBlueCentral::StopScan() {
  if (FAgent && FAgent->isActive()) FAgent->stop();
}

void TQtBlueCentral::EndScan() {
  // finished, canceled and errorOccurred all lead here, and the flag lets only the first of them
  // emit ScanFinished for a scan.
  if (!FScanning) return;
  FScanning = false;
  emit ScanFinished();
}

// BlueZ first lists every device it remembers, present or not (RSSI 0): only devices heard in
// this scan count.
void TQtBlueCentral::DeviceFound(const QBluetoothDeviceInfo& AInfo) {
  if (!(AInfo.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) return;
  if (AInfo.rssi() == 0) return;
  TBlueDeviceInfo device{BlueAddressText(AInfo.address().toString()), AInfo.name(),
                         AInfo.rssi()};
  // Keyed by the normalized address, so a device heard twice keeps one entry with its latest name
  // and RSSI, while DeviceDiscovered is emitted for every sighting.
  FFound.insert(device.Address, device);
  FFoundInfo.insert(device.Address, AInfo);
  emit DeviceDiscovered(device);
}

QList<TBlueDeviceInfo> TQtBlueCentral::FoundDevices() const { return FFound.values(); }

void TQtBlueCentral::Later(std::function<void()> AAction) {
  // The action runs on a later event loop pass, so signals it emits reach the caller after the
  // request has returned.
  QMetaObject::invokeMethod(this, std::move(AAction), Qt::QueuedConnection);
}

void TQtBlueCentral::ConnectDevice(const QString& AAddress) {
  const QString address = BlueAddressText(AAddress);
  StopScan();
  if (FController) {
    // The old controller's signals are cut before it is dropped, so it sends no Disconnected for
    // the previous address.
    FController->disconnect(this);
    FController.reset();
  }
  FServices.clear();
  FAddress = address;
  FLinkUp = false;
  FServicesReported = false;
  // A device not heard in the last scan is still tried with an info built from its address alone,
  // with an empty name and no device class.
  const QBluetoothDeviceInfo info = FFoundInfo.value(
      address, QBluetoothDeviceInfo(QBluetoothAddress(address), QString(), 0));
  FController.reset(QLowEnergyController::createCentral(
      info, FLocal ? FLocal->address() : QBluetoothAddress()));
  connect(FController.get(), &QLowEnergyController::connected, this,
          &TQtBlueCentral::ControllerConnected);
  connect(FController.get(), &QLowEnergyController::disconnected, this,
          &TQtBlueCentral::ControllerGone);
  // An error after the link is up, with the controller still connected, does not tear it down.
  connect(FController.get(), &QLowEnergyController::errorOccurred, this, [this] {
    // An error while connecting comes without a disconnection.
    if (!FLinkUp || FController->state() == QLowEnergyController::UnconnectedState)
      ControllerGone();
  });
  connect(FController.get(), &QLowEnergyController::discoveryFinished, this,
          &TQtBlueCentral::ServiceDiscoveryFinished);
  // Watches the connection attempt; ControllerConnected stops it.
  FWatchdog.start(ConnectWatchdogMs);
  FController->connectToDevice();
}

void TQtBlueCentral::ControllerConnected() {
  FLinkUp = true;
  FWatchdog.stop();
  emit Connected(FAddress);
}

void TQtBlueCentral::ControllerGone() {
  // The guard keeps a second trigger, for example an error followed by disconnected, from emitting
  // Disconnected twice.
  if (!FController) return;
  FWatchdog.stop();
  FController->disconnect(this);
  // Deleted later because this can run inside the controller's own signal, and deleting it at once
  // would destroy the sender while it is still emitting.
  FController.release()->deleteLater();
  FServices.clear();
  FLinkUp = false;
  emit Disconnected(FAddress);
}

void TQtBlueCentral::DisconnectDevice(const QString& AAddress) {
  if (!FController || BlueAddressText(AAddress) != FAddress) return;
  // An unconnected controller sends no disconnected signal, so the teardown is queued to deliver
  // Disconnected after the call returns.
  if (FController->state() == QLowEnergyController::UnconnectedState) {
    Later([this] { ControllerGone(); });
    return;
  }
  FController->disconnectFromDevice();
}

// Qt discovers services only once per connection: later requests get the known list.
void TQtBlueCentral::DiscoverServices(const QString& AAddress) {
  if (!FController || BlueAddressText(AAddress) != FAddress) return;
  FWatchdog.start(ConnectWatchdogMs);
  // The list is sent again: the reported flag is reset and the report runs on a later pass.
  if (FController->state() == QLowEnergyController::DiscoveredState) {
    FServicesReported = false;
    Later([this] { ReportServicesWhenReady(); });
    return;
  }
  FController->discoverServices();
}

// On BlueZ, discoverDetails may finish before it returns (the details are already cached), so
// the list must not go out from inside this loop: it would hold the services created so far.
void TQtBlueCentral::ServiceDiscoveryFinished() {
  if (!FController) return;
  // Stops the stateChanged reports raised inside the loop from sending a partial list; the call
  // after the loop sends it when every service is ready.
  FCreatingServices = true;
  for (const QBluetoothUuid& uuid : FController->services()) {
    // Services already held are kept, so a repeated discoveryFinished creates no second object for
    // the same UUID.
    if (FServices.count(uuid)) continue;
    QLowEnergyService* service = FController->createServiceObject(uuid);
    if (!service) continue;
    FServices[uuid].Service.reset(service);
    AttachService(service);
    // Values are not read at discovery: a failing read would leave the service discovering.
    service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
  }
  FCreatingServices = false;
  ReportServicesWhenReady();
}

void TQtBlueCentral::AttachService(QLowEnergyService* AService) {
  const QBluetoothUuid serviceUuid = AService->serviceUuid();
  connect(AService, &QLowEnergyService::stateChanged, this, &TQtBlueCentral::ServiceStateChanged);
  connect(AService, &QLowEnergyService::characteristicRead, this,
          [this, serviceUuid](const QLowEnergyCharacteristic& c, const QByteArray& v) {
            // Clearing the pending read keeps a later read error on this service from being
            // reported against a read that already succeeded.
            FServices[serviceUuid].PendingRead = QBluetoothUuid();
            emit CharacteristicRead(FAddress, serviceUuid, c.uuid(), v, TBlueStatus::Success,
                                    false);
          });
  // BlueZ also reports a value that was only read as changed: the read reports it already.
  connect(AService, &QLowEnergyService::characteristicChanged, this,
          [this, serviceUuid](const QLowEnergyCharacteristic& c, const QByteArray& v) {
            if (!FServices[serviceUuid].Notifying.contains(c.uuid())) return;
            // The final true marks the value as a notification rather than the answer to a read.
            emit CharacteristicRead(FAddress, serviceUuid, c.uuid(), v, TBlueStatus::Success,
                                    true);
          });
  connect(AService, &QLowEnergyService::characteristicWritten, this,
          [this, serviceUuid](const QLowEnergyCharacteristic& c, const QByteArray&) {
            FServices[serviceUuid].PendingWrite = QBluetoothUuid();
            emit CharacteristicWritten(FAddress, serviceUuid, c.uuid(), TBlueStatus::Success);
          });
  connect(AService, &QLowEnergyService::descriptorWritten, this,
          [this, serviceUuid, AService](const QLowEnergyDescriptor& d, const QByteArray& v) {
            // A first byte of zero means the descriptor was written to off; 01 or 02 means on.
            const bool on = !v.isEmpty() && v.at(0) != 0;
            // The descriptor is matched back to its characteristic by searching the service's
            // characteristics.
            for (const QLowEnergyCharacteristic& c : AService->characteristics()) {
              if (!c.descriptors().contains(d)) continue;
              QSet<QBluetoothUuid>& notifying = FServices[serviceUuid].Notifying;
              if (on)
                notifying.insert(c.uuid());
              else
                notifying.remove(c.uuid());
              emit NotifyChanged(FAddress, serviceUuid, c.uuid(), on, TBlueStatus::Success);
            }
          });
  // Qt's errors do not say which characteristic failed: the one in progress did.
  connect(AService, &QLowEnergyService::errorOccurred, this,
          [this, serviceUuid](QLowEnergyService::ServiceError AError) {
            TService& entry = FServices[serviceUuid];
            // std::exchange reports the pending characteristic and clears it in one step, so a
            // repeated error on the same service reports nothing more.
            if (AError == QLowEnergyService::CharacteristicReadError && !entry.PendingRead.isNull())
              emit CharacteristicRead(FAddress, serviceUuid,
                                      std::exchange(entry.PendingRead, QBluetoothUuid()),
                                      QByteArray(), TBlueStatus::Failure, false);
            if (AError == QLowEnergyService::CharacteristicWriteError &&
                !entry.PendingWrite.isNull())
              emit CharacteristicWritten(FAddress, serviceUuid,
                                         std::exchange(entry.PendingWrite, QBluetoothUuid()),
                                         TBlueStatus::Failure);
          });
}

void TQtBlueCentral::ServiceStateChanged() { ReportServicesWhenReady(); }

// The list goes out once every service has its characteristics (or gave up on them).
void TQtBlueCentral::ReportServicesWhenReady() {
  if (FServicesReported || FCreatingServices || !FController) return;
  QList<TBlueServiceInfo> services;
  for (const auto& [uuid, entry] : FServices) {
    const auto state = entry.Service->state();
    // Any service still discovering postpones the whole list; for example, with three services of
    // which one is still discovering, nothing goes out until its state changes. A service in any
    // other state is listed with the characteristics it has.
    if (state == QLowEnergyService::RemoteServiceDiscovering) return;
    TBlueServiceInfo info{uuid, {}};
    for (const QLowEnergyCharacteristic& c : entry.Service->characteristics())
      info.Characteristics.append({uuid, c.uuid(), PropertiesOf(c)});
    services.append(info);
  }
  // Set before emitting so later state changes do not send the list again.
  FServicesReported = true;
  if (FLinkUp) FWatchdog.stop();
  emit ServicesDiscovered(FAddress, services);
}

QLowEnergyService* TQtBlueCentral::ServiceOf(const QString& AAddress,
                                             const QBluetoothUuid& AService) const {
  // A request for another address gets no service, which the callers answer with
  // AttributeNotFound.
  if (BlueAddressText(AAddress) != FAddress) return nullptr;
  const auto found = FServices.find(AService);
  return found == FServices.end() ? nullptr : found->second.Service.get();
}

void TQtBlueCentral::ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                                        const QBluetoothUuid& ACharacteristic) {
  QLowEnergyService* service = ServiceOf(AAddress, AService);
  const QLowEnergyCharacteristic c =
      service ? service->characteristic(ACharacteristic) : QLowEnergyCharacteristic();
  // The failure is queued rather than emitted at once, so even a missing characteristic is
  // reported to the caller only after the call has returned.
  if (!c.isValid()) {
    Later([this, AAddress, AService, ACharacteristic] {
      emit CharacteristicRead(AAddress, AService, ACharacteristic, QByteArray(),
                              TBlueStatus::AttributeNotFound, false);
    });
    return;
  }
  // One read is tracked per service; a second read on the same service replaces the first one's
  // entry.
  FServices[AService].PendingRead = ACharacteristic;
  service->readCharacteristic(c);
}

void TQtBlueCentral::WriteCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                                         const QBluetoothUuid& ACharacteristic,
                                         const QByteArray& AData, bool AWithResponse) {
  QLowEnergyService* service = ServiceOf(AAddress, AService);
  const QLowEnergyCharacteristic c =
      service ? service->characteristic(ACharacteristic) : QLowEnergyCharacteristic();
  if (!c.isValid()) {
    // A write without response is not reported, so a missing characteristic gets no report either.
    if (AWithResponse)
      Later([this, AAddress, AService, ACharacteristic] {
        emit CharacteristicWritten(AAddress, AService, ACharacteristic,
                                   TBlueStatus::AttributeNotFound);
      });
    return;
  }
  // Only writes with response wait for characteristicWritten, so only they are recorded for error
  // reporting.
  if (AWithResponse) FServices[AService].PendingWrite = ACharacteristic;
  service->writeCharacteristic(c, AData,
                               AWithResponse ? QLowEnergyService::WriteWithResponse
                                             : QLowEnergyService::WriteWithoutResponse);
}

void TQtBlueCentral::SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                               const QBluetoothUuid& ACharacteristic, bool AOn) {
  QLowEnergyService* service = ServiceOf(AAddress, AService);
  const QLowEnergyCharacteristic c =
      service ? service->characteristic(ACharacteristic) : QLowEnergyCharacteristic();
  const QLowEnergyDescriptor cccd =
      c.isValid() ? c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration)
                  : QLowEnergyDescriptor();
  if (!cccd.isValid()) {
    Later([this, AAddress, AService, ACharacteristic, AOn] {
      emit NotifyChanged(AAddress, AService, ACharacteristic, AOn,
                         TBlueStatus::AttributeNotFound);
    });
    return;
  }
  // Indications are chosen only when the characteristic does not offer notifications.
  const bool indicate = !(c.properties() & QLowEnergyCharacteristic::Notify);
  // The Client Characteristic Configuration values, little-endian: 0x0001 turns notifications on,
  // 0x0002 indications, zero turns either off.
  const QByteArray value = !AOn ? QByteArray::fromHex("0000")
                                : (indicate ? QByteArray::fromHex("0200")
                                            : QByteArray::fromHex("0100"));
  // The outcome comes back through descriptorWritten, which updates Notifying and emits
  // NotifyChanged.
  service->writeDescriptor(cccd, value);
}
