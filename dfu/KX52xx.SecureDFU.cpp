/*
 * Drives the Secure DFU transfer from the central side over a TBlueCentral adapter. Connect scans
 * for the bootloader, connects, discovers services and subscribes to control-point notifications.
 * SendInitPacket and SendFirmware then create objects, write their bytes in packets, confirm each
 * with a checksum request and execute it. Adapter signals land in handlers that only set flags and
 * received data and then call Wake; each step waits on those flags through Wait, a local event
 * loop with a time bound. The crc member is shared by SendPackets, ChecksumAgrees and SendFirmware
 * and is reset before the first byte it must cover.
 */
#include "KX52xx.SecureDFU.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <utility>

#include "KX52xx.DFU.Package.h"

namespace {

// SetupService requires the service and both characteristics. Object bytes go to the packet
// characteristic; requests and their answers go through the control point.
const QBluetoothUuid DfuService(QStringLiteral("0000FE59-0000-1000-8000-00805F9B34FB"));
const QBluetoothUuid DfuControlPoint(QStringLiteral("8EC90001-F315-4F60-9FB8-838830DAEA50"));
const QBluetoothUuid DfuPacket(QStringLiteral("8EC90002-F315-4F60-9FB8-838830DAEA50"));

// A request starts with one of these op codes, and an answer starts with opAnswer followed by the
// request's op code.
enum TOpCode : quint8 {
  opCreate = 0x01,
  opChecksum = 0x03,
  opExecute = 0x04,
  opSelect = 0x06,
  opAnswer = 0x60,
};

// Only the result codes the code branches on. Any other code reaches the caller as
// ERemoteDfuException with its number.
enum TResultCode : int {
  resSuccess = 1,
  resInvalidObject = 5,
  resNotPermitted = 8,
  resExtendedError = 11,
};

// Answer lengths: header (0x60, op code, result), then the op code's little-endian values.
constexpr int SelectAnswerSize = 15;
// A checksum answer is 3 header bytes plus offset and CRC of 4 bytes each, 3 + 2 × 4 = 11. A
// Select answer puts the maximum object size in front of them, 3 + 3 × 4 = 15.
constexpr int ChecksumAnswerSize = 11;

// The error texts Request raises when the result is not success, one for each op code. The two
// mismatch texts go with dfuWrongCRC.
const QString CreateStep = QStringLiteral("Creating Command Object failed");
const QString ChecksumStep = QStringLiteral("Receiving Checksum failed");
const QString ExecuteStep = QStringLiteral("Executing object failed");
const QString SelectStep = QStringLiteral("Selecting object failed");
const QString InitMismatch = QStringLiteral("Mismatch CRC Error in Send Init Package");
const QString FirmwareMismatch = QStringLiteral("Mismatch CRC Error in Send Firmware Package");

// Lowest byte first: 4096 (0x00001000) appends 00 10 00 00.
void AppendLittleEndian(QByteArray& AOut, quint32 AValue) {
  for (int shift = 0; shift < 32; shift += 8) AOut.append(char((AValue >> shift) & 0xFF));
}

// Reads the four bytes AAt..AAt+3, starting from the highest one at AAt+3. The callers check the
// answer length first, so the index stays inside.
quint32 LittleEndianAt(const QByteArray& AData, int AAt) {
  quint32 value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | quint8(AData.at(AAt + i));
  return value;
}

// Starts from a fresh state, so comparing what the device holds never touches the running crc
// member.
quint32 Crc32Of(const QByteArray& AData) {
  TCrc32 sum;
  sum.Update(AData);
  return sum.Value(false);
}

// The answer is shown as uppercase hex bytes separated by spaces, e.g. "60 06 02".
[[noreturn]] void RaiseMalformed(const QByteArray& AAnswer) {
  throw ESealwiseError(QStringLiteral("Invalid response received: %1")
                           .arg(QString::fromLatin1(AAnswer.toHex(' ').toUpper())));
}


// Only ASCII hex digits, so the toUInt call in BootloaderAddress cannot fail on what passes here.
bool IsHexDigit(QChar AChar) {
  return (AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9')) ||
         (AChar >= QLatin1Char('A') && AChar <= QLatin1Char('F')) ||
         (AChar >= QLatin1Char('a') && AChar <= QLatin1Char('f'));
}

}  // namespace

int SecureDfuAnswer::ResultCode(const QByteArray& AAnswer, quint8 AOpCode) {
  // These are exactly the codes GetErrorCodeAsString names. A size of 2 or less has no result
  // byte, and any other result value makes the answer malformed rather than a remote error.
  static const QList<int> known = {1, 2, 3, 4, 5, 7, 8, 10, 11};
  if (AAnswer.size() <= 2 || quint8(AAnswer.at(0)) != opAnswer ||
      quint8(AAnswer.at(1)) != AOpCode || !known.contains(quint8(AAnswer.at(2))))
    RaiseMalformed(AAnswer);
  return quint8(AAnswer.at(2));
}

TObjectInfo SecureDfuAnswer::SelectValues(const QByteArray& AAnswer) {
  if (AAnswer.size() < SelectAnswerSize) RaiseMalformed(AAnswer);
  // Bytes 3..6 hold the maximum size, 7..10 the offset and 11..14 the CRC, in the order
  // TObjectInfo's constructor takes them.
  const TObjectInfo info(LittleEndianAt(AAnswer, 3), LittleEndianAt(AAnswer, 7),
                         LittleEndianAt(AAnswer, 11));
  // No object can be sent into a bootloader that has room for none.
  if (info.MaxSize() == 0) RaiseMalformed(AAnswer);
  return info;
}

TObjectChecksum SecureDfuAnswer::ChecksumValues(const QByteArray& AAnswer) {
  if (AAnswer.size() < ChecksumAnswerSize) RaiseMalformed(AAnswer);
  // Bytes 3..6 hold the offset and 7..10 the CRC.
  return TObjectChecksum(LittleEndianAt(AAnswer, 3), LittleEndianAt(AAnswer, 7));
}

QString DFUStateText(TDFUState AState) {
  switch (AState) {
    case dfuDisconnected:
      return QString();
    case dfuConnecting:
      return QStringLiteral("Connecting with Sealwise device...");
    case dfuConnected:
      return QStringLiteral("Sealwise device connected.");
    case dfuSendingInitPacket:
      return QStringLiteral("Preparing firmware update...");
    case dfuSendingFirmware:
      return QStringLiteral("Sending Firmware...");
    case dfuDone:
      return QStringLiteral("Restarting Sealwise device...");
    case dfuError:
      return QStringLiteral("General Error!");
    case dfuWrongCRC:
      return QStringLiteral("Wrong CRC Error!");
  }
  return QString();
}

// --- ERemoteDfuException ---------------------------------------------------------------------

ERemoteDfuException::ERemoteDfuException(const QString& AMsg, int AErrCode)
    : ESealwiseError(AMsg), FErrCode(AErrCode) {}

// The constructor is private; this factory lets Request throw the exception by value.
ERemoteDfuException ERemoteDfuException::CreateErrCode(const QString& AMsg, int AErrCode) {
  return ERemoteDfuException(AMsg, AErrCode);
}

QString ERemoteDfuException::GetErrorCodeAsString(int AErrCode) {
  switch (AErrCode) {
    case 1:
      return QStringLiteral("SUCCESS");
    case 2:
      return QStringLiteral("OP CODE NOT SUPPORTED");
    case 3:
      return QStringLiteral("INVALID PARAM");
    case 4:
      return QStringLiteral("INSUFFICIENT RESOURCES");
    case 5:
      return QStringLiteral("INVALID OBJECT");
    case 7:
      return QStringLiteral("UNSUPPORTED TYPE");
    case 8:
      return QStringLiteral("OPERATION NOT PERMITTED");
    case 10:
      return QStringLiteral("OPERATION FAILED");
    case 11:
      return QStringLiteral("EXTENDED ERROR");
    default:
      return QString();
  }
}

// --- TSecureDFU: life and events -------------------------------------------------------------

TSecureDFU::TSecureDFU(QObject* AParent) : TSecureDFU(CreateBlueCentral(), AParent) {}

// Attach runs in the constructor, so every adapter event reaches the handlers before the first
// step starts.
TSecureDFU::TSecureDFU(std::unique_ptr<TBlueCentral> ABle, QObject* AParent)
    : QObject(AParent), FBle(std::move(ABle)) {
  Attach();
}

// Cuts FBle's connections to this object before the members, FBle among them, are destroyed, so no
// handler runs on a half-destroyed object.
TSecureDFU::~TSecureDFU() { FBle->disconnect(this); }

QString TSecureDFU::LinkLostText() {
  return QStringLiteral("Connection with Sealwise device lost.");
}

QString TSecureDFU::BootloaderAddress(const QString& ADeviceAddress) {
  const qsizetype size = ADeviceAddress.size();
  if (size < 2 || !IsHexDigit(ADeviceAddress.at(size - 2)) ||
      !IsHexDigit(ADeviceAddress.at(size - 1)))
    return ADeviceAddress;
  // Only the last two characters change and the rest is kept as given: "...:5a" becomes "...:5B".
  const uint last = ADeviceAddress.right(2).toUInt(nullptr, 16);
  return ADeviceAddress.left(size - 2) +
         QStringLiteral("%1").arg((last + 1) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Every handler ignores events for devices other than FDevice, so one adapter can carry other
// traffic.
void TSecureDFU::Attach() {
  connect(FBle.get(), &TBlueCentral::DeviceDiscovered, this, &TSecureDFU::DeviceFound);
  connect(FBle.get(), &TBlueCentral::ScanFinished, this, &TSecureDFU::ScanEnded);
  connect(FBle.get(), &TBlueCentral::Connected, this, &TSecureDFU::LinkUp);
  connect(FBle.get(), &TBlueCentral::Disconnected, this, &TSecureDFU::LinkDown);
  connect(FBle.get(), &TBlueCentral::ServicesDiscovered, this, &TSecureDFU::ServicesFound);
  connect(FBle.get(), &TBlueCentral::CharacteristicRead, this, &TSecureDFU::ValueReceived);
  connect(FBle.get(), &TBlueCentral::CharacteristicWritten, this, &TSecureDFU::ValueWritten);
  connect(FBle.get(), &TBlueCentral::NotifyChanged, this, &TSecureDFU::NotifySet);
}

// Processing events here lets the listener's update show before the next step blocks.
void TSecureDFU::SetState(TDFUState AState, const QString& AMessage) {
  FDFUState = AState;
  emit OnStateChanged(AState, AMessage.isEmpty() ? DFUStateText(AState) : AMessage);
  QCoreApplication::processEvents();
}

// The thread keeps processing its events (the window paints, the radio answers) while the
// step waits; the events that end the wait quit the loop.
TSecureDFU::TWaitResult TSecureDFU::Wait(const std::function<bool()>& ADone, int ATimeoutMs) {
  QEventLoop loop;
  QTimer bound;
  bound.setSingleShot(true);
  connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  bound.start(ATimeoutMs);
  // The enclosing loop is saved and restored, so Wake always quits the innermost running wait, and
  // an outer wait can again be woken once the inner one returns.
  QEventLoop* const outer = std::exchange(FWaitLoop, &loop);
  while (!ADone() && !FLinkLost && bound.isActive()) loop.exec();
  FWaitLoop = outer;
  // ADone is checked first, so a step that finished in the same turn as a link loss or the time
  // bound counts as done.
  if (ADone()) return TWaitResult::Done;
  return FLinkLost ? TWaitResult::LinkLost : TWaitResult::TimedOut;
}

// With no wait running this does nothing; the flag the handler set is seen by the next Wait's
// first check.
void TSecureDFU::Wake() {
  if (FWaitLoop) FWaitLoop->quit();
}

bool TSecureDFU::WaitOnLink(const std::function<bool()>& ADone, int ATimeoutMs) {
  const TWaitResult result = Wait(ADone, ATimeoutMs);
  if (result == TWaitResult::LinkLost) throw ESealwiseError(LinkLostText());
  return result == TWaitResult::Done;
}

void TSecureDFU::DeviceFound(const TBlueDeviceInfo& ADevice) {
  // Only the first match is taken, and only while an address or name to look for is set.
  if (!FDevice.isEmpty() || FAddress.isEmpty()) return;
  const bool match = FConnectByName ? ADevice.Name == FAddress
                                    : BlueAddressText(ADevice.Address) == FAddress;
  if (!match) return;
  FDevice = BlueAddressText(ADevice.Address);
  Wake();
}

void TSecureDFU::ScanEnded() {
  FScanEnded = true;
  Wake();
}

void TSecureDFU::LinkUp(const QString& AAddress) {
  if (FDevice.isEmpty() || BlueAddressText(AAddress) != FDevice) return;
  FLinkUp = true;
  Wake();
}

// The device is no longer held: the step waiting on it ends at once.
void TSecureDFU::LinkDown(const QString& AAddress) {
  // FLinkLost makes any running or later Wait return LinkLost, which WaitOnLink turns into an
  // exception, until Connect or ConnectFailed clears it.
  if (FDevice.isEmpty() || BlueAddressText(AAddress) != FDevice) return;
  FDevice.clear();
  FLinkUp = false;
  FLinkLost = true;
  Wake();
}

void TSecureDFU::ServicesFound(const QString& AAddress, const QList<TBlueServiceInfo>& AServices) {
  if (FDevice.isEmpty() || BlueAddressText(AAddress) != FDevice) return;
  FServices = AServices;
  FServicesKnown = true;
  Wake();
}

bool TSecureDFU::IsDfuControl(const QString& AAddress,
                              const QBluetoothUuid& ACharacteristic) const {
  // Only the control point of the held device counts; packet-characteristic writes and other
  // traffic fall through.
  return !FDevice.isEmpty() && BlueAddressText(AAddress) == FDevice &&
         ACharacteristic == DfuControlPoint;
}

void TSecureDFU::ValueReceived(const QString& AAddress, const QBluetoothUuid&,
                               const QBluetoothUuid& ACharacteristic, const QByteArray& AValue,
                               int AStatus, bool) {
  if (!IsDfuControl(AAddress, ACharacteristic)) return;
  // A failed read leaves the data empty, and ResultCode then rejects it as malformed.
  FReceivedData = AStatus == TBlueStatus::Success ? AValue : QByteArray();
  FAnswered = true;
  Wake();
}

void TSecureDFU::ValueWritten(const QString& AAddress, const QBluetoothUuid&,
                              const QBluetoothUuid& ACharacteristic, int AStatus) {
  if (!IsDfuControl(AAddress, ACharacteristic)) return;
  (AStatus == TBlueStatus::Success ? FWritten : FWriteRefused) = true;
  Wake();
}

void TSecureDFU::NotifySet(const QString& AAddress, const QBluetoothUuid&,
                           const QBluetoothUuid& ACharacteristic, bool, int AStatus) {
  if (!IsDfuControl(AAddress, ACharacteristic)) return;
  FNotifyStatus = AStatus;
  FNotifyAnswered = true;
  Wake();
}

// --- package and connection ------------------------------------------------------------------

bool TSecureDFU::LoadZipFile(const QString& AFilePath) {
  // If package.LoadZipFile throws, both byte arrays stay empty while the two names keep their
  // earlier values.
  FDatFile.clear();
  FBinFile.clear();
  TDfuPackage package;
  const bool loaded = package.LoadZipFile(AFilePath);
  FDatFileName = package.DatFileName;
  FBinFileName = package.BinFileName;
  FDatFile = package.DatFile;
  FBinFile = package.BinFile;
  return loaded;
}

// Holding a device address is enough; FLinkUp is not checked.
bool TSecureDFU::IsConnected() const { return !FDevice.isEmpty(); }

void TSecureDFU::Disconnect() {
  if (!FDevice.isEmpty()) FBle->DisconnectDevice(FDevice);
  FDevice.clear();
  FLinkUp = false;
  FDFUState = dfuDisconnected;
}

// A failed attempt holds nothing, so the object can try again.
bool TSecureDFU::Connect(const QString& AAddress, bool AConnectByName) {
  // Refused while connecting, connected or sending (states 1 to 4). From dfuDone, dfuError or
  // dfuWrongCRC a held device is dropped first.
  if (FDFUState >= dfuConnecting && FDFUState <= dfuSendingFirmware) return false;
  if (IsConnected()) Disconnect();
  SetState(dfuConnecting);
  // Addresses are normalised through BlueAddressText, the form the handlers compare against; a
  // name is compared as given.
  FAddress = AConnectByName ? AAddress : BlueAddressText(AAddress);
  FConnectByName = AConnectByName;
  // Clears a loss flag left by an earlier link, which would otherwise end every wait at once.
  FLinkLost = false;
  try {
    FBle->PowerOn();
    // Scan, link and discovery failures return false after cleanup, without an exception.
    if (!FindDevice() || !OpenLink() || !DiscoverServices()) return ConnectFailed();
    SetupService();
  } catch (const ESealwiseError&) {
    ConnectFailed();
    throw;
  }
  SetState(dfuConnected);
  return true;
}

bool TSecureDFU::ConnectFailed() {
  Disconnect();
  // Reset after Disconnect, so the next attempt's waits are not cut short.
  FLinkLost = false;
  return false;
}

// BlueZ connects only to a device it has seen, and the bootloader is new to it: always scan.
bool TSecureDFU::FindDevice() {
  // Clearing FDevice is what lets DeviceFound accept a match during this scan.
  FDevice.clear();
  FScanEnded = false;
  try {
    // A scan that cannot start counts as no device found.
    FBle->StartScan(ScanMs);
  } catch (const ESealwiseError&) {
    return false;
  }
  // The wait's result is not needed: FDevice alone tells whether a match arrived.
  Wait([this] { return !FDevice.isEmpty() || FScanEnded; }, ScanMs);
  FBle->StopScan();
  return !FDevice.isEmpty();
}

bool TSecureDFU::OpenLink() {
  // Reset before connecting, so a flag from an earlier link cannot end the wait.
  FLinkUp = false;
  FBle->ConnectDevice(FDevice);
  // Plain Wait: a link lost here gives LinkLost, which is simply not Done, so the step fails
  // without throwing.
  return Wait([this] { return FLinkUp; }, ConnectMs) == TWaitResult::Done;
}

bool TSecureDFU::DiscoverServices() {
  FServicesKnown = false;
  FServices.clear();
  FBle->DiscoverServices(FDevice);
  return Wait([this] { return FServicesKnown; }, DiscoveryMs) == TWaitResult::Done;
}

void TSecureDFU::SetupService() {
  const TBlueServiceInfo* service = nullptr;
  // If several services carry the UUID, the last one wins.
  for (const TBlueServiceInfo& candidate : FServices)
    if (candidate.Uuid == DfuService) service = &candidate;
  if (!service) throw ESealwiseError(QStringLiteral("Can't connect with DFU service"));
  bool packet = false;
  bool control = false;
  for (const TBlueCharacteristicInfo& characteristic : service->Characteristics) {
    packet = packet || characteristic.Uuid == DfuPacket;
    control = control || characteristic.Uuid == DfuControlPoint;
  }
  if (!packet) throw ESealwiseError(QStringLiteral("Can't connect with DFU Packet characteristic"));
  if (!control)
    throw ESealwiseError(QStringLiteral("Can't connect with DFU Control characteristic"));
  // Stored for Request, SendPackets and Subscribe to address the writes.
  FServiceDfu = DfuService;
  FCharacterPacket = DfuPacket;
  FCharacterControl = DfuControlPoint;
  Subscribe();
}

// The bootloader answers every request by a control-point notification: nothing works
// before they are on.
void TSecureDFU::Subscribe() {
  FNotifyAnswered = false;
  // Preset to failure, so only a status that arrives for this request can pass the check.
  FNotifyStatus = TBlueStatus::Failure;
  FBle->SetNotify(FDevice, FServiceDfu, FCharacterControl, true);
  if (!WaitOnLink([this] { return FNotifyAnswered; }, SubscribeMs) ||
      FNotifyStatus != TBlueStatus::Success)
    throw ESealwiseError(QStringLiteral("Can't subscribe characteristic"));
}

void TSecureDFU::RequireLink() const {
  // Both are needed: FDevice is cleared by LinkDown and Disconnect, and FLinkUp is set only by
  // LinkUp.
  if (FDevice.isEmpty() || !FLinkUp) throw ESealwiseError(LinkLostText());
}

// --- control point ---------------------------------------------------------------------------

QByteArray TSecureDFU::Request(const QByteArray& AMessage, const QString& AStepText) {
  RequireLink();
  // Every flag is reset before the write, so nothing left from the previous request ends these
  // waits.
  FReceivedData.clear();
  FAnswered = false;
  FWriteRefused = false;
  FWritten = false;
  FBle->WriteCharacteristic(FDevice, FServiceDfu, FCharacterControl, AMessage, true);
  // Packets written without response queue up in the platform without bound (Qt on BlueZ sends
  // one per D-Bus round trip): the answer is awaited from when the request was written.
  const auto ended = [this] { return FAnswered || FWriteRefused; };
  // The first wait ends when the request is written, answered or refused. Only then does the
  // answer get AnswerMs. A timeout in either raises "Read data error", and a lost link raises
  // LinkLostText().
  if (!WaitOnLink([&] { return ended() || FWritten; }, QueuedWriteMs) ||
      !WaitOnLink(ended, AnswerMs))
    throw ESealwiseError(QStringLiteral("Read data error"));
  // Past the waits without an answer means the write was refused.
  if (!FAnswered)
    throw ESealwiseError(QStringLiteral("Can't write to characteristic ") +
                         BlueUuidText(FCharacterControl));
  const QByteArray answer = FReceivedData;
  // The answer must echo this request's op code, the first byte of AMessage.
  const int code = SecureDfuAnswer::ResultCode(answer, quint8(AMessage.at(0)));
  // Extended error is raised as a plain ESealwiseError, so the ErrCode checks in the execute
  // helpers never catch it.
  if (code == resExtendedError) throw ESealwiseError(AStepText);
  if (code != resSuccess) throw ERemoteDfuException::CreateErrCode(AStepText, code);
  return answer;
}

TObjectInfo TSecureDFU::SelectObject(TObjectType AType) {
  QByteArray message;
  message.append(char(opSelect));
  message.append(char(AType));
  return SecureDfuAnswer::SelectValues(Request(message, SelectStep));
}

void TSecureDFU::CreateObject(TObjectType AType, quint32 ASize) {
  QByteArray message;
  message.append(char(opCreate));
  message.append(char(AType));
  // Creating a data object of 4096 bytes sends 01 02 00 10 00 00.
  AppendLittleEndian(message, ASize);
  Request(message, CreateStep);
}

TObjectChecksum TSecureDFU::CalculateChecksum() {
  return SecureDfuAnswer::ChecksumValues(Request(QByteArray(1, char(opChecksum)), ChecksumStep));
}

void TSecureDFU::ExecuteObject() { Request(QByteArray(1, char(opExecute)), ExecuteStep); }

// Some bootloaders answer INVALID OBJECT to the last object while they check the image: once
// more then.
void TSecureDFU::ExecuteDataObject(bool ALast) {
  try {
    ExecuteObject();
  } catch (const ERemoteDfuException& error) {
    // Retried once, and only for the last object answering INVALID OBJECT; a second failure
    // propagates.
    if (!ALast || error.ErrCode() != resInvalidObject) throw;
    ExecuteObject();
  }
}

// A complete object the device holds may not have been executed before the link ended; one
// that was answers OPERATION NOT PERMITTED, which here means done.
void TSecureDFU::ExecuteHeldDataObject(bool ALast) {
  try {
    ExecuteDataObject(ALast);
  } catch (const ERemoteDfuException& error) {
    if (error.ErrCode() != resNotPermitted) throw;
  }
}

void TSecureDFU::Pause(int AMs) {
  // The condition never holds, so this always waits the full AMs while processing events; a lost
  // link still throws.
  WaitOnLink([] { return false; }, AMs);
}

// --- transfer --------------------------------------------------------------------------------

void TSecureDFU::SendPackets(const QByteArray& AData, quint32 AObjectBytes, qint64 AImageOffset) {
  RequireLink();
  // A 45-byte input goes out as packets of 20, 20 and 5 bytes.
  for (qsizetype at = 0; at < AData.size(); at += PacketSize) {
    const QByteArray packet = AData.mid(at, PacketSize);
    FBle->WriteCharacteristic(FDevice, FServiceDfu, FCharacterPacket, packet, false);
    // Each packet is added to crc in sending order, so after the last packet crc covers everything
    // sent since its last reset.
    crc.Update(packet);
    AObjectBytes += quint32(packet.size());
    // The image offset after this packet drives progress; the init packet passes -1 and reports
    // none.
    if (AImageOffset >= 0) ReportProgress(quint32(AImageOffset + at + packet.size()));
    // Events are processed, and the link checked, whenever the object's byte count is a multiple
    // of 8. Starting an object at 0 with 20-byte packets, the counts run 20, 40, 60, 80, so this
    // happens at 40 and 80, every second packet.
    if (AObjectBytes % 8 == 0) {
      QCoreApplication::processEvents();
      RequireLink();
    }
  }
  // A final check, so a link lost during the last packets is raised before the checksum request.
  QCoreApplication::processEvents();
  RequireLink();
}

quint32 TSecureDFU::PacketsBefore(quint32 AOffset) const {
  // Each object is counted in whole packets, because SendPackets starts every object at its own
  // first byte. With FMaxSize 4096, one object takes (4096 + 19) / 20 = 205 packets, and offset
  // 5000 gives 205 + (904 + 19) / 20 = 251.
  const quint32 perObject = (FMaxSize + PacketSize - 1) / PacketSize;
  return (AOffset / FMaxSize) * perObject + (AOffset % FMaxSize + PacketSize - 1) / PacketSize;
}

void TSecureDFU::ReportProgress(quint32 AOffset) {
  FCurrentPacket = PacketsBefore(AOffset);
  // FTotalPackets comes from SendFirmware for the whole image.
  emit OnProgress(FCurrentPacket, FTotalPackets, 100.0 * FCurrentPacket / FTotalPackets);
}

bool TSecureDFU::ChecksumAgrees(quint32 AOffset, const QString& AMismatchText) {
  const TObjectChecksum device = CalculateChecksum();
  // The device must report both the expected offset and the same CRC as the running crc member.
  if (device.Offset() == AOffset && device.CRC32() == crc.Value(false)) return true;
  SetState(dfuWrongCRC, AMismatchText);
  return false;
}

bool TSecureDFU::DeviceHoldsInitPacket(const TObjectInfo& AHeld) const {
  // The init packet must be held whole: offset equal to its size, CRC over all of it.
  return AHeld.Offset() == quint32(FDatFile.size()) && AHeld.CRC32() == Crc32Of(FDatFile);
}

bool TSecureDFU::DeviceHoldsImageStart(const TObjectInfo& AHeld) const {
  // The held bytes must not run past the image and must match the image's first Offset() bytes.
  return AHeld.Offset() <= quint32(FBinFile.size()) &&
         AHeld.CRC32() == Crc32Of(FBinFile.left(AHeld.Offset()));
}

bool TSecureDFU::SendInitPacket() {
  SetState(dfuSendingInitPacket);
  // An init packet the device holds whole is kept: creating it again would drop the firmware
  // bytes that came after it. Executing it once more changes nothing.
  if (DeviceHoldsInitPacket(SelectObject(otCommand))) {
    ExecuteObject();
    return true;
  }
  return TransferInitPacket();
}

bool TSecureDFU::TransferInitPacket() {
  // The object is created first, and crc is reset before any of its bytes are sent.
  CreateObject(otCommand, quint32(FDatFile.size()));
  crc.Reset();
  SendPackets(FDatFile, 0, -1);
  // The device's offset must equal the whole init packet size.
  if (!ChecksumAgrees(quint32(FDatFile.size()), InitMismatch)) return false;
  ExecuteObject();
  return true;
}

// Sends [AOffset, AEnd) of the image into the current object, checks the running checksum,
// which covers the image from 0, and executes the object.
bool TSecureDFU::SendDataObject(quint32 AOffset, quint32 AEnd) {
  // Bytes already in the current object are AOffset % FMaxSize. With FMaxSize 4096, resuming at
  // 5000 passes 904.
  SendPackets(FBinFile.mid(AOffset, AEnd - AOffset), AOffset % FMaxSize, AOffset);
  if (!ChecksumAgrees(AEnd, FirmwareMismatch)) return false;
  // The last object is the one ending at the image's end, which allows ExecuteDataObject's retry.
  ExecuteDataObject(AEnd == quint32(FBinFile.size()));
  return true;
}

// Resumes where the device is when the bytes it holds are the image's, else starts again from
// the first byte with a new init packet (which makes the bootloader drop what it holds).
bool TSecureDFU::SendFirmware() {
  SetState(dfuSendingFirmware);
  const TObjectInfo held = SelectObject(otData);
  const quint32 length = quint32(FBinFile.size());
  // Set before PacketsBefore, which divides by it; SelectValues has already rejected a size of 0.
  FMaxSize = held.MaxSize();
  FTotalPackets = PacketsBefore(length);
  quint32 offset = 0;
  // A device holding nothing needs no check: the transfer starts at byte 0.
  if (held.Offset() > 0) {
    if (DeviceHoldsImageStart(held))
      offset = held.Offset();
    else if (!TransferInitPacket())
      return false;
  }
  crc.Reset();
  // Seeding crc with the held prefix makes it cover the image from byte 0, as the device's
  // checksum does.
  crc.Update(FBinFile.left(offset));
  ReportProgress(offset);
  // A resume point inside an object completes that object first. With FMaxSize 4096 and offset
  // 5000, objectEnd is 5000 − 904 + 4096 = 8192, or the image length if that is smaller.
  if (offset > 0 && offset < length && offset % FMaxSize != 0) {
    const quint32 objectEnd = qMin(offset - offset % FMaxSize + FMaxSize, length);
    if (!SendDataObject(offset, objectEnd)) return false;
    offset = objectEnd;
  } else if (offset > 0) {
    // At an object boundary the held object is complete but may not have been executed yet.
    ExecuteHeldDataObject(offset == length);
  }
  bool first = true;
  while (offset < length) {
    const quint32 end = qMin(offset + FMaxSize, length);
    CreateObject(otData, end - offset);
    // Only the first object created in this call is followed by the pause.
    if (std::exchange(first, false)) Pause(FirstObjectPauseMs);
    if (!SendDataObject(offset, end)) return false;
    offset = end;
  }
  SetState(dfuDone);
  return true;
}
