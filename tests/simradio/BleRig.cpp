/*
 * Wires the device model to the simulated radio for tests. TBleRig first starts an air, either a
 * session in this process or the kx52xx-sim program, whose first line on stdout is the socket
 * path. It then installs a central factory that wraps each simulated central in a
 * TRecordingCentral, so every outgoing call lands in one process-wide log with a millisecond time.
 * Start must run before Discover, Connect or Model, and it also creates the global Configuration
 * and dmDb in the temporary folder. The destructor tears these down after the model, the factory
 * and the air. A platform rig skips the air and installs a null factory.
 */
#include "BleRig.h"

#include "TestWait.h"
#include "Vek.SimRadio.h"
#include "dDb.h"
#include "uConfiguration.h"

// --- TRecordingCentral ---

TRecordingCentral::TRecordingCentral(std::unique_ptr<TBlueCentral> AInner)
    : FInner(std::move(AInner)) {
  // Each inner signal is forwarded to the same signal of this object, so listeners connect only to
  // the wrapper. Recording happens only on outgoing calls, never on these signals.
  connect(FInner.get(), &TBlueCentral::DeviceDiscovered, this, &TBlueCentral::DeviceDiscovered);
  connect(FInner.get(), &TBlueCentral::ScanFinished, this, &TBlueCentral::ScanFinished);
  connect(FInner.get(), &TBlueCentral::Connected, this, &TBlueCentral::Connected);
  connect(FInner.get(), &TBlueCentral::Disconnected, this, &TBlueCentral::Disconnected);
  connect(FInner.get(), &TBlueCentral::ServicesDiscovered, this,
          &TBlueCentral::ServicesDiscovered);
  connect(FInner.get(), &TBlueCentral::CharacteristicRead, this,
          &TBlueCentral::CharacteristicRead);
  connect(FInner.get(), &TBlueCentral::CharacteristicWritten, this,
          &TBlueCentral::CharacteristicWritten);
  connect(FInner.get(), &TBlueCentral::NotifyChanged, this, &TBlueCentral::NotifyChanged);
}

// A function-local static gives one log for the whole process, created on first use. It is never
// cleared here, so tests clear it themselves, as TBleEndToEndTest::Run does.
std::vector<TRecordingCentral::TCall>& TRecordingCentral::Calls() {
  static std::vector<TCall> calls;
  return calls;
}

QElapsedTimer& TRecordingCentral::Clock() {
  // The clock starts the first time it is asked for, so AtMs values are relative to that moment
  // and only differences between calls carry meaning, e.g. 1100 - 1000 = 100 ms.
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock;
}

void TRecordingCentral::Note(const QString& AOp, const QBluetoothUuid& AChar,
                             const QByteArray& AData) {
  // Every public call notes before forwarding, so the time is when the request was made, not when
  // the radio answered.
  Calls().push_back({AOp, AChar, AData, Clock().elapsed()});
}

void TRecordingCentral::StartScan(int ATimeoutMs) {
  Note(QStringLiteral("scan"));
  FInner->StartScan(ATimeoutMs);
}
void TRecordingCentral::ConnectDevice(const QString& AAddress) {
  Note(QStringLiteral("connect"));
  FInner->ConnectDevice(AAddress);
}
void TRecordingCentral::DisconnectDevice(const QString& AAddress) {
  Note(QStringLiteral("disconnect"));
  FInner->DisconnectDevice(AAddress);
}
void TRecordingCentral::DiscoverServices(const QString& AAddress) {
  Note(QStringLiteral("discover"));
  FInner->DiscoverServices(AAddress);
}
void TRecordingCentral::ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                                           const QBluetoothUuid& AChar) {
  Note(QStringLiteral("read"), AChar);
  FInner->ReadCharacteristic(AAddress, AService, AChar);
}
void TRecordingCentral::WriteCharacteristic(const QString& AAddress,
                                            const QBluetoothUuid& AService,
                                            const QBluetoothUuid& AChar, const QByteArray& AData,
                                            bool AWithResponse) {
  Note(QStringLiteral("write"), AChar, AData);
  FInner->WriteCharacteristic(AAddress, AService, AChar, AData, AWithResponse);
}
void TRecordingCentral::SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                                  const QBluetoothUuid& AChar, bool AOn) {
  // On and off get separate op names, so a search for "notify-on" never matches an unsubscribe.
  Note(AOn ? QStringLiteral("notify-on") : QStringLiteral("notify-off"), AChar);
  FInner->SetNotify(AAddress, AService, AChar, AOn);
}

// --- TBleRig ---

namespace {
// The path is fixed at build time from SEALWISE_BINARY_DIR.
QString SimProgram() { return QStringLiteral(SEALWISE_BINARY_DIR "/sim/kx52xx-sim"); }

// Only the BLE link kind is registered, so the model has no other connector; Start fails when
// CONN_BLE is still missing.
TKX52xxLinkFactory BleOnlyLinkFactory() {
  TKX52xxLinkFactory factory;
  factory.insert(CONN_BLE, LinkKindOf<TKX52xxDataPhysBLE>());
  return factory;
}
}  // namespace

TBleRig::TBleRig(const QStringList& AProgramArguments) : FArguments(AProgramArguments) {}

TBleRig::TBleRig(const KX52xxSimBleOptions& AOptions)
    : FSession(std::make_unique<KX52xxSimBleSession>(AOptions)) {}

// A platform rig takes its address from BlueAddressText and has neither a session nor a program.
TBleRig::TBleRig(const TPlatformDevice& ADevice)
    : FAddress(BlueAddressText(ADevice.Address)), FPlatform(true) {}

// Teardown order: the model goes first so it stops using its central, then the factory is cleared,
// then a running program is killed with up to 5 s to finish, then the session, and the globals
// last.
TBleRig::~TBleRig() {
  FModel.reset();
  SetBlueCentralFactory(nullptr);
  if (FProcess.state() != QProcess::NotRunning) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
  FSession.reset();
  dmDb.reset();
  Configuration.reset();
}

// "--ble" and the air path come before the caller's arguments. The program must print a line
// within 10 s, and a blank line counts as failure.
bool TBleRig::StartProgram() {
  FProcess.start(SimProgram(), QStringList{QStringLiteral("--ble"),
                                           FDir.filePath(QStringLiteral("air"))} + FArguments);
  if (!FProcess.waitForStarted(5000)) return false;
  if (!WaitUntil([this] { return FProcess.canReadLine(); }, 10000)) return false;
  FSocketPath = QString::fromLocal8Bit(FProcess.readLine()).trimmed();
  return !FSocketPath.isEmpty();
}

// A session supplies its own socket path. When the program fails, its stderr goes into FError for
// ErrorString. The factory captures the path by value, so it stays usable after this call returns.
bool TBleRig::StartAir() {
  if (FSession) {
    if (!FSession->Start(FDir.filePath(QStringLiteral("air")))) return false;
    FSocketPath = FSession->SocketPath();
  } else if (!StartProgram()) {
    FError = QStringLiteral("kx52xx-sim did not start: ") + FProcess.readAllStandardError();
    return false;
  }
  const QString path = FSocketPath;
  SetBlueCentralFactory([path]() -> std::unique_ptr<TBlueCentral> {
    return std::make_unique<TRecordingCentral>(std::make_unique<TSimRadioCentral>(path));
  });
  return true;
}

bool TBleRig::Start() {
  // An invalid temporary folder fails with FError left empty.
  if (!FDir.isValid()) return false;
  if (FPlatform) {
    SetBlueCentralFactory(nullptr);
  } else if (!StartAir()) {
    return false;
  }
  Configuration = std::make_unique<TConfiguration>(FDir.filePath(QStringLiteral("Settings.cfg")));
  dmDb = std::make_unique<TdmDb>(FDir.filePath(QStringLiteral("users.db")));
  FModel = std::make_unique<TKX52xxDeviceData>(BleOnlyLinkFactory());
  // The counters only grow, and Connect and the tests compare them against earlier values.
  FModel->OnConnected = [this](TKX52xxDeviceData*, const QString&, bool&) { ++Connected; };
  FModel->OnDisconnected = [this](TKX52xxDeviceData*, const QString&) { ++Disconnected; };
  FModel->OnDevicesDiscovered = [this](TKX52xxDeviceData*, const QString&,
                                       const TDeviceDictionary& ADevices) {
    // Each discovery report replaces the whole listing.
    Listed = ADevices;
  };
  if (!FModel->Connectors().contains(CONN_BLE)) FError = QStringLiteral("no BLE link");
  return FModel->Connectors().contains(CONN_BLE);
}

TKX52xxDataPhysBLE* TBleRig::Link() const {
  // Null when there is no BLE connector or when it is of another type.
  return dynamic_cast<TKX52xxDataPhysBLE*>(FModel->Connectors().value(CONN_BLE).get());
}

bool TBleRig::Discover(int ATimeoutMs) {
  // Clearing first keeps a listing from an earlier scan from satisfying the wait.
  Listed.clear();
  FModel->DiscoverDevices(CONN_BLE);
  return WaitUntil(
      [this] {
        if (Listed.contains(FAddress)) return true;
        // Whenever the link is back in dsDiscovered without the address listed, discovery is
        // started again, so scanning repeats until the timeout.
        if (Link() && Link()->DeviceState() == dsDiscovered) FModel->DiscoverDevices(CONN_BLE);
        return false;
      },
      ATimeoutMs);
}

bool TBleRig::Connect(int ATimeoutMs) {
  if (!Discover(ATimeoutMs)) return false;
  // The count is taken before connecting, so a connection counted earlier cannot satisfy the wait.
  // Discovery and connection each get the full timeout, so the whole call can take up to twice
  // ATimeoutMs.
  const int before = Connected;
  FModel->Connect(CONN_BLE, FAddress);
  return WaitUntil([&] { return Connected > before; }, ATimeoutMs);
}

bool TBleRig::WaitForConnectionSequence(int ATimeoutMs) {
  // Sensitivity is the last value the sequence asks for.
  return WaitUntil([&] { return FModel->AlgSensitivity() > 0; }, ATimeoutMs);
}
