/*
 * Implements the device model. It creates links from the factory, routes their five callbacks to
 * its own handlers, and turns application calls into reads and writes on the local links or the
 * cloud link. When a local link connects, a paced sequence of reads starts; when that sequence
 * ends, OnConnected lets the application accept or refuse the device. Incoming link events are
 * mapped back to a connector key by kind. Links that leave the dictionary are detached first and
 * released on a later event-loop turn. Device name, sensitivity, activation point and time are
 * written only when they change.
 */
#include "KX52xx.Data.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cmath>
#include <limits>

#include "KX52xx.Data.Commands.h"
#include "SealwiseError.h"
#include "TGlobals.Cloud.h"
#include "uConfiguration.h"

namespace {

// Pause after a step of the connection sequence. Only the first BLE steps and the FTDI name read
// use it.
constexpr int kSequencePauseMs = 100;
// Limits only the local copy kept in FDeviceName, not the text sent to the device.
constexpr int kMaxDeviceNameLength = 16;
constexpr int kMaxUserNameLength = 10;
// Inclusive bounds checked by SetKXActivatPt.
constexpr float kMinActivationPoint = 20;
constexpr float kMaxActivationPoint = 80;

// x * 100 rounded to the nearest whole number, kept inside the integer range (NaN gives 0).
// Rounding, not cutting: most two-decimal values have no exact float, 20.05 is 20.0499992.
int Hundredths(float AValue) {
  // The product is taken in double so the scaling adds no float error of its own.
  const double scaled = std::round(static_cast<double>(AValue) * 100.0);
  if (std::isnan(scaled)) return 0;
  // Example: 1e10 scales to 1e12, which is above the int maximum, so the result is 2147483647.
  constexpr double kLow = std::numeric_limits<int>::min();
  constexpr double kHigh = std::numeric_limits<int>::max();
  return static_cast<int>(scaled < kLow ? kLow : (scaled > kHigh ? kHigh : scaled));
}

// The 16-bit wire form of a value in hundredths; out-of-range values stop at the limits
// instead of wrapping around.
quint16 WireHundredths(int AHundredths) {
  // Example: -5 gives 0, 70000 gives 65535, and 2005 stays 2005.
  return static_cast<quint16>(qBound(0, AHundredths, 0xFFFF));
}

// A link that leaves the dictionary may still be raising the event that made us drop it, so
// the last reference goes only when control is back in the event loop.
void ReleaseLater(TKX52xxDataPhysPtr ALink) {
  // Without an application instance there is no loop to defer to. The link is then released when
  // ALink goes out of scope at return.
  if (!QCoreApplication::instance()) return;
  // The lambda holds the last reference. The queued call runs only after the current event has
  // been handled.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [link = std::move(ALink)]() mutable { link.reset(); },
      Qt::QueuedConnection);
}

}  // namespace

TKX52xxDeviceData::TKX52xxDeviceData(TKX52xxLinkFactory ALinkFactory)
    : FLinkFactory(std::move(ALinkFactory)) {
  // Only the two local links are made here. The cloud link appears only through
  // ConnectCloud(true).
  AddLocalLink(CONN_BLE);
  AddLocalLink(CONN_FTDI);
}

TKX52xxDeviceData::~TKX52xxDeviceData() {
  // Events are cleared first, so the aborts and Disconnect below cannot reach application code
  // while the model is being destroyed.
  OnConnected = nullptr;
  OnDisconnected = nullptr;
  OnDevicesDiscovered = nullptr;
  OnReceivedPressure = nullptr;
  OnReceivedAlert = nullptr;
  OnReceivedCmdAnswer = nullptr;
  OnReceivedData = nullptr;
  OnCloudSend = nullptr;
  // Sequences stop before the links disconnect, so no queued step reads on a closing link.
  for (auto& [key, sequence] : FSequences) sequence->Abort();
  Disconnect();
  // A link kept alive elsewhere, for example one waiting in ReleaseLater, must not call back into
  // this object.
  for (const auto& link : std::as_const(FConnectors)) DetachHandlers(*link);
  FConnectors.clear();
}

// --- links -------------------------------------------------------------------------------

void TKX52xxDeviceData::AddLocalLink(const QString& AKey) {
  // A link this computer cannot offer (no Bluetooth LE, for example) is simply left out.
  try {
    AddLink(AKey);
  } catch (const std::exception&) {
    // Also covers a throw that comes after the link was inserted, so no half-wired entry stays
    // behind.
    FConnectors.remove(AKey);
  }
}

TKX52xxDataPhysPtr TKX52xxDeviceData::AddLink(const QString& AKey) {
  const auto kind = FLinkFactory.constFind(AKey);
  // An unknown key or a kind without a creator gives null and leaves the dictionary unchanged.
  if (kind == FLinkFactory.constEnd() || !kind->Create) return nullptr;
  TKX52xxDataPhysPtr link = kind->Create(this, AKey);
  if (!link) return nullptr;
  FConnectors.insert(AKey, link);
  AttachHandlers(*link);
  return link;
}

void TKX52xxDeviceData::RemoveLink(const QString& AKey) {
  const auto sequence = FSequences.find(AKey);
  // Aborting first keeps pending steps from reading on a link that is about to leave.
  if (sequence != FSequences.end()) sequence->second->Abort();
  // take returns null for a key that is not present, so removing twice is harmless.
  TKX52xxDataPhysPtr link = FConnectors.take(AKey);
  if (!link) return;
  DetachHandlers(*link);
  ReleaseLater(std::move(link));
}

void TKX52xxDeviceData::AttachHandlers(IKX52xxDataPhys& ALink) {
  // Every handler captures this, which is why RemoveLink and the destructor detach them.
  ALink.SetOnDiscoveredDevices([this](IKX52xxDataPhys* Sender, const TDeviceDictionary& Devices) {
    LinkDevicesDiscovered(Sender, Devices);
  });
  ALink.SetOnConnected([this](IKX52xxDataPhys* Sender) { LinkConnected(Sender); });
  ALink.SetOnDisconnected([this](IKX52xxDataPhys* Sender) { LinkDisconnected(Sender); });
  ALink.SetOnDataReaded(
      [this](IKX52xxDataPhys* Sender, const TDateTime& At, TCmdID DataType,
             const QByteArray& AData) { LinkDataReaded(Sender, At, DataType, AData); });
  ALink.SetOnDataWritten(
      [this](IKX52xxDataPhys* Sender, TCmdID DataType) { LinkDataWritten(Sender, DataType); });
}

void TKX52xxDeviceData::DetachHandlers(IKX52xxDataPhys& ALink) {
  ALink.SetOnDiscoveredDevices(nullptr);
  ALink.SetOnConnected(nullptr);
  ALink.SetOnDisconnected(nullptr);
  ALink.SetOnDataReaded(nullptr);
  ALink.SetOnDataWritten(nullptr);
}

QString TKX52xxDeviceData::ConnectorOf(const IKX52xxDataPhys* ASender) const {
  if (!ASender) return QString();
  // Matching is by kind, not by pointer: the first kind in key order whose predicate accepts wins.
  // A removed link still maps to its key, so LinkConnected and FinishConnection compare pointers
  // as well.
  for (auto kind = FLinkFactory.constBegin(); kind != FLinkFactory.constEnd(); ++kind)
    if (kind->IsOfKind && kind->IsOfKind(ASender)) return kind.key();
  return QString();
}

IKX52xxCloudLink* TKX52xxDeviceData::CloudLink() const {
  // Null when there is no cloud link or the link lacks the cloud interface.
  return dynamic_cast<IKX52xxCloudLink*>(Link(CONN_CLOUD).get());
}

bool TKX52xxDeviceData::IsLinkConnected(const QString& AKey) const {
  const TKX52xxDataPhysPtr link = Link(AKey);
  return link && link->IsConnected();
}

std::vector<TKX52xxDataPhysPtr> TKX52xxDeviceData::LocalLinks() const {
  std::vector<TKX52xxDataPhysPtr> links;
  // Excluding the cloud key keeps every Ask request away from the cloud link.
  for (auto it = FConnectors.constBegin(); it != FConnectors.constEnd(); ++it)
    if (it.key() != CONN_CLOUD) links.push_back(it.value());
  return links;
}

void TKX52xxDeviceData::ReadOnLocalLinks(TCmdID ACmd) {
  // The vector holds shared pointers, so a link removed during the loop stays alive until the loop
  // ends.
  for (const auto& link : LocalLinks()) link->Read(ACmd);
}

void TKX52xxDeviceData::WriteToLocalLinks(TCmdID ACmd, const QByteArray& AData) {
  for (const auto& link : LocalLinks()) link->Write(ACmd, AData);
}

void TKX52xxDeviceData::ResetReportCounters() {
  FLastRetrievedReport = 0;
  FNrReportsAvailable = 0;
}

// With no configuration object, the cloud counts as off and the address and name are empty.
bool TKX52xxDeviceData::UseCloudSetting() { return Configuration && Configuration->GetUseCloud(); }

QString TKX52xxDeviceData::CloudAddressSetting() {
  return Configuration ? Configuration->GetCloudAddress() : QString();
}

QString TKX52xxDeviceData::DefaultUserNameSetting() {
  return Configuration ? Configuration->GetDefaultUserName() : QString();
}

// --- connection management ---------------------------------------------------------------

void TKX52xxDeviceData::DiscoverDevices(const QString& AConnector) {
  QStringList failed;
  // Iterates a copy, so dictionary changes made from link callbacks cannot disturb the loop.
  // Failed links are removed only after it ends. Example: a throwing FTDI search removes that
  // link, while a throwing cloud search keeps the cloud link.
  const auto links = FConnectors;
  for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
    if (!AConnector.isEmpty() && it.key() != AConnector) continue;
    try {
      it.value()->DiscoverDevices();
    } catch (const std::exception&) {
      // The cloud link's search is only a formality; a failing local search means that
      // this way of reaching a device does not work here.
      if (it.key() != CONN_CLOUD) failed << it.key();
    }
  }
  for (const QString& key : std::as_const(failed)) RemoveLink(key);
}

void TKX52xxDeviceData::Connect(const QString& Connector, const QString& ADeviceSerialNumber) {
  const TKX52xxDataPhysPtr cloud = Link(CONN_CLOUD);
  // The cloud is started on every Connect if it exists and is neither connected nor in a state
  // ordered at or after dsConnecting.
  if (cloud && !cloud->IsConnected() && cloud->DeviceState() < dsConnecting)
    cloud->Connect(CloudAddressSetting());
  ResetReportCounters();

  // One device at a time: nothing starts while a local link is connected.
  const auto links = FConnectors;
  for (auto it = links.constBegin(); it != links.constEnd(); ++it) {
    // Example: with Connector empty and both BLE and FTDI present, BLE is connected first. FTDI is
    // then tried only if IsDevConnected is still false at that moment.
    const bool wanted = Connector.isEmpty() ? it.key() != CONN_CLOUD : it.key() == Connector;
    if (!wanted || IsDevConnected()) continue;
    it.value()->Connect(ADeviceSerialNumber);
    // Records the serial number of each link that was asked to connect.
    FDeviceAddress = ADeviceSerialNumber;
  }
}

void TKX52xxDeviceData::Disconnect() {
  ResetReportCounters();
  const auto links = FConnectors;
  // Covers the cloud link too, not only the local ones.
  for (const auto& link : links) link->Disconnect();
}

bool TKX52xxDeviceData::CloudConnected() const { return IsLinkConnected(CONN_CLOUD); }

void TKX52xxDeviceData::ConnectCloud(bool AConnect) {
  // Switched off, no cloud link may stay, connected or not: a later local connection would
  // log it in again.
  if (AConnect && CloudConnected()) return;
  if (!AConnect) {
    if (const TKX52xxDataPhysPtr cloud = Link(CONN_CLOUD)) {
      cloud->Disconnect();
      DetachHandlers(*cloud);
      cloud->Disconnect();
      // Once the entry is gone, a later Connect finds no cloud link to start.
      RemoveLink(CONN_CLOUD);
    }
    return;
  }
  // The cloud link logs in with the device's type and serial number.
  if (FDeviceType.isEmpty() || FSerialNumber.isEmpty()) return;
  TKX52xxDataPhysPtr cloud = Link(CONN_CLOUD);
  // Creates the cloud link on demand. A throw from the factory's creator is not caught here and
  // reaches the caller.
  if (!cloud) cloud = AddLink(CONN_CLOUD);
  if (!cloud) return;
  // The identity must be set before Connect, since the login uses it.
  if (auto* cloudLink = dynamic_cast<IKX52xxCloudLink*>(cloud.get())) PassDeviceToCloud(*cloudLink);
  cloud->Connect(CloudAddressSetting());
}

void TKX52xxDeviceData::PassDeviceToCloud(IKX52xxCloudLink& ACloud) {
  // Only for types beginning with KX5220.
  if (Is5220()) ACloud.SetUserName(FUserName);
  ACloud.SetDevice_Type(FDeviceType);
  ACloud.SetPhone_ID(TGlobals::GetPhoneID());
  ACloud.SetDevice_ID(FSerialNumber);
}

void TKX52xxDeviceData::SetLocation(double ALatitude, double ALongitude) {
  // Quietly ignored when no cloud link exists.
  if (IKX52xxCloudLink* cloud = CloudLink()) cloud->SetLocation(ALatitude, ALongitude);
}

// --- requests ----------------------------------------------------------------------------

void TKX52xxDeviceData::AskBattery() { ReadOnLocalLinks(kCmdBattery); }
void TKX52xxDeviceData::AskMACAddress() { ReadOnLocalLinks(kCmdMACAddress); }
void TKX52xxDeviceData::AskSensors() { ReadOnLocalLinks(kCmdSensors); }
void TKX52xxDeviceData::AskDeviceFunctionality() { ReadOnLocalLinks(kCmdFunctionality); }
void TKX52xxDeviceData::AskTempHumid() { ReadOnLocalLinks(kCmdTempHumid); }
void TKX52xxDeviceData::AskAGM() { ReadOnLocalLinks(kCmdAGM); }
void TKX52xxDeviceData::AskDateTime() { ReadOnLocalLinks(kCmdDateTime); }
// DFU mode is requested with an empty write, not with a read.
void TKX52xxDeviceData::AskDFUMode() { WriteToLocalLinks(kCmdDFUMode, QByteArray()); }

void TKX52xxDeviceData::FillHistoryRecords(int AStartHistoryRecords, int AMaxHistoryRecords) {
  // All bits set asks for the latest records. Example: -1 is sent as 0xFFFFFFFF, while 25 is sent
  // as 25.
  constexpr quint32 kLatestRecords = 0xFFFFFFFFu;
  const quint32 start =
      AStartHistoryRecords < 0 ? kLatestRecords : static_cast<quint32>(AStartHistoryRecords);
  const QByteArray payload = TGlobals::UInt32_ToData(start) +
                             TGlobals::UInt32_ToData(static_cast<quint32>(AMaxHistoryRecords));
  // Unlike ReadOnLocalLinks, only connected links get the request.
  for (const auto& link : LocalLinks())
    if (link->IsConnected()) link->Write(kCmdHistory, payload);
}

// --- writers that talk to the device -----------------------------------------------------

void TKX52xxDeviceData::SetDeviceName(const QString& Value) {
  if (Value == TGlobals::GetRWDevNamePart(FDeviceName)) return;
  // Example: type KX5220 and Value Kitchen give KX5220_Kitchen (14 characters). A longer result is
  // cut at 16.
  FDeviceName = (FDeviceType + QLatin1Char('_') + Value).left(kMaxDeviceNameLength);
  // Sends Value itself, not the prefixed or cut local name.
  WriteToLocalLinks(kCmdSetDeviceName, TGlobals::String_ToData(Value));
}

void TKX52xxDeviceData::SetAlgSensitivity(float Value) {
  const int hundredths = Hundredths(Value);
  // Example: 0.501 and 0.5 both give 50 hundredths, so setting 0.501 over 0.5 writes nothing.
  if (hundredths == Hundredths(FAlgSensitivity)) return;
  FAlgSensitivity = Value;
  const QByteArray payload = TGlobals::UInt16_ToData(WireHundredths(hundredths)) +
                             TGlobals::UInt8_ToData(MaskTypeToByte(FMaskType));
  WriteToLocalLinks(kCmdSetSensitivity, payload);
}

void TKX52xxDeviceData::SetKXActivatPt(float Value) {
  const int hundredths = Hundredths(Value);
  // This check runs before the range check. A value equal to the stored one in hundredths returns
  // quietly, even outside 20 to 80.
  if (hundredths == Hundredths(FKXActivatPt)) return;
  // Example: 80.004 rounds to 8000 hundredths but is still above 80, so it throws.
  if (!(Value >= kMinActivationPoint && Value <= kMaxActivationPoint))
    throw ESealwiseError(QStringLiteral("Wrong Threshold value"));
  FKXActivatPt = Value;
  WriteToLocalLinks(kCmdSetActivationPoint, TGlobals::UInt16_ToData(WireHundredths(hundredths)));
}

void TKX52xxDeviceData::SetUserName(const QString& Value) {
  // No change check: every call writes, even when the name is unchanged.
  FUserName = Value.left(kMaxUserNameLength);
  const QByteArray payload = TGlobals::String_ToData(FUserName);
  const auto links = FConnectors;
  // Goes to every link, the cloud link included.
  for (const auto& link : links) link->Write(kCmdSetUserName, payload);
}

void TKX52xxDeviceData::SetDateTime(const TDateTime& Value) {
  if (Value == FDateTime) return;
  FDateTime = Value;
  // The device is set one second ahead, ahead of whatever is queued.
  const QByteArray payload = TGlobals::EncodeDateTime(Value, true);
  // Only links that implement the local-link interface get the time.
  for (const auto& link : LocalLinks())
    if (auto* local = dynamic_cast<IKX52xxLocalLink*>(link.get()))
      local->WriteNow(kCmdSetDateTime, payload);
}

void TKX52xxDeviceData::SetPressure(int Value) {
  FPressure = Value;
  // Pressure goes only to the cloud, as decimal text.
  if (const TKX52xxDataPhysPtr cloud = Link(CONN_CLOUD))
    cloud->Write(kCmdPressure, QString::number(Value));
}

// --- link handlers -----------------------------------------------------------------------

void TKX52xxDeviceData::LinkDevicesDiscovered(IKX52xxDataPhys* Sender,
                                              const TDeviceDictionary& Devices) {
  const QString key = ConnectorOf(Sender);
  // Events from a link that maps to no key are dropped.
  if (OnDevicesDiscovered && !key.isEmpty()) OnDevicesDiscovered(this, key, Devices);
}

void TKX52xxDeviceData::LinkConnected(IKX52xxDataPhys* Sender) {
  const QString key = ConnectorOf(Sender);
  if (key.isEmpty()) return;
  // Taken from any link that connects, the cloud link included.
  FDeviceID = Sender->DeviceID();
  if (key == CONN_CLOUD) {
    // With the setting off, this removes the cloud link again. With it on, ConnectCloud returns at
    // once if the link already reports connected.
    ConnectCloud(UseCloudSetting());
    return;
  }
  const TKX52xxDataPhysPtr link = Link(key);
  // Only the link currently registered under the key starts a sequence.
  if (link.get() == Sender) ReadDeviceInformation(key, link);
}

void TKX52xxDeviceData::LinkDisconnected(IKX52xxDataPhys* Sender) {
  const QString key = ConnectorOf(Sender);
  if (key.isEmpty()) return;
  // A link that is gone cannot finish its connection sequence.
  const auto sequence = FSequences.find(key);
  if (sequence != FSequences.end()) sequence->second->Abort();
  if (OnDisconnected) OnDisconnected(this, key);
}

void TKX52xxDeviceData::LinkDataWritten(IKX52xxDataPhys* Sender, TCmdID) {
  // Only cloud writes raise OnCloudSend.
  if (ConnectorOf(Sender) == CONN_CLOUD && OnCloudSend) OnCloudSend(this);
}

// --- connection sequence -----------------------------------------------------------------

void TKX52xxDeviceData::ReadDeviceInformation(const QString& AKey,
                                              const TKX52xxDataPhysPtr& ALink) {
  // Steps hold only a weak reference, so a removed link is not kept alive. A step whose link is
  // gone does nothing.
  const std::weak_ptr<IKX52xxDataPhys> weak = ALink;
  const auto read = [weak](TCmdID ACmd, int APauseAfterMs = 0) {
    return TPacedSteps::TStep{[weak, ACmd] {
                                if (const auto link = weak.lock()) link->Read(ACmd);
                              },
                              APauseAfterMs};
  };
  // Ask steps call the model's Ask methods, which go to every local link, not only ALink.
  const auto ask = [this](void (TKX52xxDeviceData::*AAsk)()) {
    return TPacedSteps::TStep{[this, AAsk] { (this->*AAsk)(); }, 0};
  };

  std::vector<TPacedSteps::TStep> steps;
  if (AKey == CONN_BLE) {
    // BLE gets 22 steps (3 + 8 + 1 + 6 + 2 + 2) and FTDI gets 21 (1 + 8 + 1 + 6 + 1 + 2 + 2).
    steps.push_back(read(kCmdCommandChannel, kSequencePauseMs));
    steps.push_back(read(kCmdAlert, kSequencePauseMs));
    steps.push_back(read(kCmdDeviceName));
  }
  if (AKey == CONN_FTDI) steps.push_back(read(kCmdDeviceName, kSequencePauseMs));
  for (TCmdID cmd : {kCmdModelNumber, kCmdManufacturer, kCmdHardwareRev, kCmdFirmwareRev,
                     kCmdSoftwareRev, kCmdSerialNumber, kCmdSensors, kCmdFunctionality})
    steps.push_back(read(cmd));
  steps.push_back(ask(&TKX52xxDeviceData::AskMACAddress));
  // The device time is asked twice.
  for (TCmdID cmd :
       {kCmdReportCount, kCmdBattery, kCmdDateTime, kCmdDateTime, kCmdAGM, kCmdPressure})
    steps.push_back(read(cmd));
  if (AKey == CONN_FTDI) steps.push_back(read(kCmdMACAddress));
  steps.push_back(ask(&TKX52xxDeviceData::AskSensors));
  steps.push_back(ask(&TKX52xxDeviceData::AskDeviceFunctionality));
  steps.push_back(read(kCmdActivationPoint));
  steps.push_back(read(kCmdSensitivity));

  // The map entry is created on a link's first connection and reused afterwards.
  auto& sequence = FSequences[AKey];
  if (!sequence) sequence = std::make_unique<TPacedSteps>();
  sequence->Start(std::move(steps), [this, AKey, weak] { FinishConnection(AKey, weak); });
}

void TKX52xxDeviceData::FinishConnection(const QString& AKey,
                                         const std::weak_ptr<IKX52xxDataPhys>& ALink) {
  const TKX52xxDataPhysPtr link = ALink.lock();
  // Nothing is raised when the link is gone or another link has replaced it under the same key.
  if (!link || Link(AKey) != link) return;
  bool accepted = true;
  // Accepted starts true, so an unset handler accepts the device.
  if (OnConnected) OnConnected(this, AKey, accepted);
  if (!accepted) link->Disconnect();
}
