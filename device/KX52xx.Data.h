/*
 * Declares the device model class, its eight event signatures and the owning history record list.
 * The public side holds the events, connection calls, requests to the device, and property pairs:
 * some setters write to the device, others only store. The private side holds link management, the
 * five link handlers, the paced connection sequence, the answer decoders declared one per command
 * code, and the history assembly helpers. Link and sequence state lives in the factory, the
 * connector map and the per-link sequence map.
 */
#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "KX52xx.Data.Answers.h"
#include "KX52xx.Data.History.h"
#include "KX52xx.Data.Links.h"
#include "KX52xx.Data.Phys.h"
#include "KX52xx.Data.Sequence.h"
#include "KX52xx.Functionality.h"
#include "KX52xx.Sensors.h"

class TKX52xxDeviceData;

using TOnConnected =
    std::function<void(TKX52xxDeviceData* Sender, const QString& Connector, bool& Accepted)>;
using TOnDisconnected = std::function<void(TKX52xxDeviceData* Sender, const QString& Connector)>;
using TOnDevicesDiscovered = std::function<void(TKX52xxDeviceData* Sender, const QString& Connector,
                                                const TDeviceDictionary& Devices)>;
using TOnReceivedPressure = std::function<void(TKX52xxDeviceData* Sender, const QString& Connector,
                                               const TDateTime& DateTime, int Pressure)>;
using TOnReceivedAlert =
    std::function<void(TKX52xxDeviceData* Sender, const QString& Connector,
                       const TDateTime& DateTime, TAlertType Alert, const QByteArray& AlertData)>;
using TOnReceivedCmdAnswer = std::function<void(TKX52xxDeviceData* Sender, const QString& Connector,
                                                TCmdID CmdID, const QByteArray& AData)>;
using TOnReceivedStaticData =
    std::function<void(TKX52xxDeviceData* Sender, const QString& Connector, TCmdID ADataType)>;
using TOnCloudSend = std::function<void(TKX52xxDeviceData* Sender)>;

using THistoryRecordList = std::vector<std::unique_ptr<THistoryRecord>>;

// The application's model of the one KX52xx device it works with. It owns the links (the
// connector dictionary holds the only lasting references), connects them, asks the device for
// its values, sends it new settings, keeps the last known value of everything the device
// reported and passes what happens on through its eight events. GUI thread only.
class TKX52xxDeviceData {
 public:
  // Creates the Bluetooth LE and USB links at once; a link that cannot be made is left out.
  explicit TKX52xxDeviceData(TKX52xxLinkFactory ALinkFactory = DefaultLinkFactory());
  // Clears the events, aborts sequences, disconnects and detaches every link, in that order.
  ~TKX52xxDeviceData();
  // The link handlers capture this, so a copy would share links whose callbacks still point at the
  // original.
  TKX52xxDeviceData(const TKX52xxDeviceData&) = delete;
  TKX52xxDeviceData& operator=(const TKX52xxDeviceData&) = delete;

  // Events; an unset handler is skipped.
  TOnConnected OnConnected;
  // Raised for both local and cloud links, with the connector key.
  TOnDisconnected OnDisconnected;
  TOnDevicesDiscovered OnDevicesDiscovered;
  TOnReceivedPressure OnReceivedPressure;
  TOnReceivedAlert OnReceivedAlert;
  TOnReceivedCmdAnswer OnReceivedCmdAnswer;
  // Takes a command id without data; the stored property carries the value.
  TOnReceivedStaticData OnReceivedData;
  TOnCloudSend OnCloudSend;

  // Connection management.
  void DiscoverDevices(const QString& AConnector = QString());
  // An empty Connector means every local link. The cloud link, if present, is started first.
  void Connect(const QString& Connector, const QString& ADeviceSerialNumber);
  // Disconnects every link, the cloud one included, and zeroes the report counters.
  void Disconnect();
  // false disconnects the cloud link and removes it. true needs a known type and serial number.
  void ConnectCloud(bool AConnect);
  // False when no cloud link exists.
  bool CloudConnected() const;
  // Forwarded only when a cloud link exists.
  void SetLocation(double ALatitude, double ALongitude);

  // Requests to the local links (a link that is not connected drops them).
  void AskBattery();
  void AskMACAddress();
  void AskSensors();
  void AskDeviceFunctionality();
  void AskTempHumid();
  void AskAGM();
  void AskDateTime();
  // Sent as a write with an empty payload.
  void AskDFUMode();
  // Asks the connected local links for stored history records; a negative start asks for the
  // latest ones.
  void FillHistoryRecords(int AStartHistoryRecords, int AMaxHistoryRecords);

  // The live map: entries can vanish after a failed discovery or ConnectCloud(false).
  const QMap<QString, TKX52xxDataPhysPtr>& Connectors() const { return FConnectors; }
  // Set by whichever link connected last, the cloud link included.
  QString DeviceID() const { return FDeviceID; }
  // The serial number passed to the last Connect that started a link.
  QString DeviceAddress() const { return FDeviceAddress; }
  QString DeviceType() const { return FDeviceType; }
  // A cloud connection alone does not count.
  bool IsDevConnected() const { return IsBLEConnected() || IsUSBConnected(); }
  bool IsBLEConnected() const { return IsLinkConnected(CONN_BLE); }
  bool IsUSBConnected() const { return IsLinkConnected(CONN_FTDI); }
  bool Is5220() const { return FDeviceType.startsWith(QLatin1String("KX5220")); }
  // Any other type, an empty one included, counts as 5210.
  bool Is5210() const { return !Is5220(); }

  // Writers that talk to the device.
  QString DeviceName() const { return FDeviceName; }
  // Skips the write when unchanged. Stores type, underscore and value, cut to 16 characters.
  void SetDeviceName(const QString& Value);
  float AlgSensitivity() const { return FAlgSensitivity; }
  // Compared in hundredths; the write carries the mask type as well.
  void SetAlgSensitivity(float Value);
  // 20 to 80; anything else raises "Wrong Threshold value".
  float KXActivatPt() const { return FKXActivatPt; }
  // The no-change test runs before the range test.
  void SetKXActivatPt(float Value);
  QString UserName() const { return FUserName; }
  // Cut to 10 characters and written to every link, without a change check.
  void SetUserName(const QString& Value);
  TDateTime DateTime() const { return FDateTime; }
  // Sent through the local links' immediate write, one second ahead.
  void SetDateTime(const TDateTime& Value);
  int Pressure() const { return FPressure; }
  // Always stored; sent only to the cloud link.
  void SetPressure(int Value);

  // Writers that only store (the mask type travels with the next sensitivity write).
  TMaskType MaskType() const { return FMaskType; }
  // Takes effect on the device only with the next sensitivity write.
  void SetMaskType(TMaskType Value) { FMaskType = Value; }
  bool DisableBLE() const { return FDisableBLE; }
  void SetDisableBLE(bool Value) { FDisableBLE = Value; }
  QString ManufacturerName() const { return FManufacturerName; }
  void SetManufacturerName(const QString& Value) { FManufacturerName = Value; }
  QString ModelNumber() const { return FModelNumber; }
  void SetModelNumber(const QString& Value) { FModelNumber = Value; }
  QString SerialNumber() const { return FSerialNumber; }
  void SetSerialNumber(const QString& Value) { FSerialNumber = Value; }
  QString FirmwareRev() const { return FFirmwareRev; }
  void SetFirmwareRev(const QString& Value) { FFirmwareRev = Value; }
  QString HardwareRev() const { return FHardwareRev; }
  void SetHardwareRev(const QString& Value) { FHardwareRev = Value; }
  QString SoftwareRev() const { return FSoftwareRev; }
  void SetSoftwareRev(const QString& Value) { FSoftwareRev = Value; }
  int TxPowerLevel() const { return FTxPowerLevel; }
  void SetTxPowerLevel(int Value) { FTxPowerLevel = Value; }
  int BatteryLevel() const { return FBatteryLevel; }
  void SetBatteryLevel(int Value) { FBatteryLevel = Value; }
  int Humidity() const { return FHumidity; }
  void SetHumidity(int Value) { FHumidity = Value; }
  float Temperature() const { return FTemperature; }
  void SetTemperature(float Value) { FTemperature = Value; }
  QString MACAddress() const { return FMACAddress; }
  void SetMACAddress(const QString& Value) { FMACAddress = Value; }
  const TKX52xxSensors& Sensors() const { return FSensors; }
  void SetSensors(const TKX52xxSensors& Value) { FSensors.Assign(&Value); }
  const TKX52xxFunctionality& DeviceFunctionality() const { return FDeviceFunctionality; }
  void SetDeviceFunctionality(const TKX52xxFunctionality& Value) {
    FDeviceFunctionality.Assign(&Value);
  }
  TAGMData Acceleration() const { return FAcceleration; }
  void SetAcceleration(const TAGMData& Value) { FAcceleration = Value; }
  TAGMData Gyroscope() const { return FGyroscope; }
  void SetGyroscope(const TAGMData& Value) { FGyroscope = Value; }
  TAGMData Magnetometer() const { return FMagnetometer; }
  void SetMagnetometer(const TAGMData& Value) { FMagnetometer = Value; }

  const THistoryRecordList& HistoryRecords() const { return FHistoryRecords; }
  // Drops every record; the list owns them.
  void ClearHistoryRecords() { FHistoryRecords.clear(); }
  // Both counters drop to 0 on every Connect and Disconnect.
  int NrReportsAvailable() const { return FNrReportsAvailable; }
  int LastRetrievedReport() const { return FLastRetrievedReport; }

 private:
  // Carries one answer to a decoder.
  struct TAnswer;
  using TDecoder = void (TKX52xxDeviceData::*)(const TAnswer&);
  struct TAnswerRoute;
  // Static lookup from a command code to its route.
  static const TAnswerRoute* RouteOf(TCmdID ACode);

  // Links.
  void AddLocalLink(const QString& AKey);
  // Returns null for an unknown key, a kind without a creator, or a null creation. The creator may
  // throw.
  TKX52xxDataPhysPtr AddLink(const QString& AKey);
  // Aborts the key's sequence, detaches the link and releases it later. Does nothing for an absent
  // key.
  void RemoveLink(const QString& AKey);
  void AttachHandlers(IKX52xxDataPhys& ALink);
  // Static because it only resets the five callbacks on the link.
  static void DetachHandlers(IKX52xxDataPhys& ALink);
  // Empty for null or for a sender of no known kind.
  QString ConnectorOf(const IKX52xxDataPhys* ASender) const;
  // A null pointer for an absent key.
  TKX52xxDataPhysPtr Link(const QString& AKey) const { return FConnectors.value(AKey); }
  IKX52xxCloudLink* CloudLink() const;
  bool IsLinkConnected(const QString& AKey) const;
  // Every link except the cloud one.
  std::vector<TKX52xxDataPhysPtr> LocalLinks() const;
  void ReadOnLocalLinks(TCmdID ACmd);
  void WriteToLocalLinks(TCmdID ACmd, const QByteArray& AData);
  void PassDeviceToCloud(IKX52xxCloudLink& ACloud);
  void ResetReportCounters();
  // These read the global configuration and fall back to off or empty when it is absent.
  static bool UseCloudSetting();
  static QString CloudAddressSetting();
  static QString DefaultUserNameSetting();

  // The five link handlers.
  void LinkDevicesDiscovered(IKX52xxDataPhys* Sender, const TDeviceDictionary& Devices);
  // For a local link, starts the paced read sequence. For the cloud link, applies the cloud
  // setting.
  void LinkConnected(IKX52xxDataPhys* Sender);
  // Aborts the link's sequence before raising OnDisconnected.
  void LinkDisconnected(IKX52xxDataPhys* Sender);
  void LinkDataReaded(IKX52xxDataPhys* Sender, const TDateTime& ADateTime, TCmdID DataType,
                      const QByteArray& AData);
  void LinkDataWritten(IKX52xxDataPhys* Sender, TCmdID DataType);

  // Connection sequence.
  void ReadDeviceInformation(const QString& AKey, const TKX52xxDataPhysPtr& ALink);
  // Raises OnConnected and disconnects the link if the handler refuses it.
  void FinishConnection(const QString& AKey, const std::weak_ptr<IKX52xxDataPhys>& ALink);

  // Answer decoding, one decoder per command code.
  void RaiseCmdAnswer(const TAnswer& A);
  void RaiseReceivedData(const TAnswer& A);
  void DecodeDeviceName(const TAnswer& A);
  void DecodeSerialNumber(const TAnswer& A);
  // One instantiation per QString member named by AField.
  template <QString TKX52xxDeviceData::*AField>
  void DecodeText(const TAnswer& A);
  void DecodeBattery(const TAnswer& A);
  void DecodeMACAddress(const TAnswer& A);
  void DecodeSensors(const TAnswer& A);
  void DecodeFunctionality(const TAnswer& A);
  void DecodePressure(const TAnswer& A);
  void DecodeTempHumid(const TAnswer& A);
  void DecodeAGMAnswer(const TAnswer& A);
  void DecodeDateTime(const TAnswer& A);
  void DecodeReportCount(const TAnswer& A);
  void DecodeHistoryPiece(const TAnswer& A);
  void DecodeSetTimeAnswer(const TAnswer& A);
  void DecodeSensitivity(const TAnswer& A);
  void DecodeActivationPoint(const TAnswer& A);
  void DecodeAlert(const TAnswer& A);

  // History assembly: true when the piece completed a record.
  bool AddHistoryPiece(const QByteArray& AData);
  // Returns nothing, unlike the other piece handlers.
  void AddHistoryStart(const QByteArray& AData);
  bool AddHistoryUserName(const QByteArray& AData);
  bool AddHistoryTime(const QByteArray& AData);
  // The last record waits for its name or time piece.
  bool TakesHistoryPiece() const;

  // Also used by ConnectorOf to tell which key a sending link belongs to.
  TKX52xxLinkFactory FLinkFactory;
  // Keyed by connector constant; the cloud entry exists only while the cloud is in use.
  QMap<QString, TKX52xxDataPhysPtr> FConnectors;
  // Created on a link's first connection and kept for later ones.
  std::map<QString, std::unique_ptr<TPacedSteps>> FSequences;  // one per local link

  QString FDeviceID;
  QString FDeviceAddress;
  QString FDeviceType;
  QString FDeviceName;
  // Compared in hundredths before a write.
  float FAlgSensitivity = 0;
  float FKXActivatPt = 0;
  // Sent with each sensitivity write; it starts as mtUndefined.
  TMaskType FMaskType = mtUndefined;
  bool FDisableBLE = false;
  QString FManufacturerName;
  QString FModelNumber;
  QString FSerialNumber;
  QString FFirmwareRev;
  QString FHardwareRev;
  QString FSoftwareRev;
  int FTxPowerLevel = 0;
  int FBatteryLevel = 0;
  int FHumidity = 0;
  // Sent only to the cloud link.
  int FPressure = 0;
  float FTemperature = 0;
  QString FMACAddress;
  TKX52xxSensors FSensors;
  TKX52xxFunctionality FDeviceFunctionality;
  QString FUserName;
  TAGMData FAcceleration;
  TAGMData FGyroscope;
  TAGMData FMagnetometer;
  TDateTime FDateTime;

  // Each record is owned here and freed by ClearHistoryRecords.
  THistoryRecordList FHistoryRecords;
  int FNrReportsAvailable = 0;
  int FLastRetrievedReport = 0;
  bool FSkipThisHistoryRecord = false;
  bool FLastHistoryRecordDone = false;  // the last record has its time
};
