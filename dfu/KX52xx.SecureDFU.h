#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "KX52xx.DFU.CRC32.h"
#include "SealwiseError.h"
#include "Vek.BlueCentral.h"

class QEventLoop;

// State of a firmware transfer, reported with a text through OnStateChanged.
enum TDFUState : int {
  dfuDisconnected = 0,
  dfuConnecting = 1,
  dfuConnected = 2,
  dfuSendingInitPacket = 3,
  dfuSendingFirmware = 4,
  dfuDone = 5,
  dfuError = 6,
  dfuWrongCRC = 7,
};

// The default (English) text of a state; empty for dfuDisconnected.
QString DFUStateText(TDFUState AState);

// A bootloader's answer to Calculate checksum.
class TObjectChecksum {
 public:
  TObjectChecksum(quint32 AOffset = 0, quint32 ACRC32 = 0) : FOffset(AOffset), FCRC32(ACRC32) {}
  quint32 Offset() const { return FOffset; }
  quint32 CRC32() const { return FCRC32; }

 private:
  quint32 FOffset;
  quint32 FCRC32;
};

// A bootloader's answer to Select: the checksum of what it holds and the largest object size.
class TObjectInfo : public TObjectChecksum {
 public:
  TObjectInfo(quint32 AMaxSize = 0, quint32 AOffset = 0, quint32 ACRC32 = 0)
      : TObjectChecksum(AOffset, ACRC32), FMaxSize(AMaxSize) {}
  quint32 MaxSize() const { return FMaxSize; }

 private:
  quint32 FMaxSize;
};

// The checks of a control-point answer (0x60, the request's op code, the result code, then the
// op code's little-endian values). A malformed answer raises ESealwiseError "Invalid response
// received: " with its bytes.
namespace SecureDfuAnswer {
// The result code of a well-formed answer to AOpCode.
int ResultCode(const QByteArray& AAnswer, quint8 AOpCode);
// The values of an answer to Select; a bootloader with room for no object is malformed too.
TObjectInfo SelectValues(const QByteArray& AAnswer);
// The values of an answer to Calculate checksum.
TObjectChecksum ChecksumValues(const QByteArray& AAnswer);
}  // namespace SecureDfuAnswer

// An error the bootloader reported, with its result code.
class ERemoteDfuException : public ESealwiseError {
 public:
  static ERemoteDfuException CreateErrCode(const QString& AMsg, int AErrCode);
  int ErrCode() const { return FErrCode; }
  // The result code's name ("INVALID OBJECT", ...); empty for a code without one.
  static QString GetErrorCodeAsString(int AErrCode);

 private:
  ERemoteDfuException(const QString& AMsg, int AErrCode);
  int FErrCode;
};

// The central side of the Secure DFU protocol: writes a release package into a device that has
// restarted in its bootloader, resuming what an interrupted transfer left behind. Runs on the
// GUI thread; every wait keeps processing the thread's events and has its own time bound.
// Failures are false results or ESealwiseError / ERemoteDfuException with their texts.
class TSecureDFU : public QObject {
  Q_OBJECT
 public:
  // The adapter comes from CreateBlueCentral(), or is given (tests, the command line).
  explicit TSecureDFU(QObject* AParent = nullptr);
  explicit TSecureDFU(std::unique_ptr<TBlueCentral> ABle, QObject* AParent = nullptr);
  ~TSecureDFU() override;

  bool LoadZipFile(const QString& AFilePath);
  // AConnectByName: AAddress is an advertised name rather than an address.
  bool Connect(const QString& AAddress, bool AConnectByName);
  bool SendInitPacket();
  bool SendFirmware();
  // Drops the link, forgets the device and returns to dfuDisconnected without an event.
  void Disconnect();
  bool IsConnected() const;

  TDFUState State() const { return FDFUState; }
  QString DatFileName() const { return FDatFileName; }
  QString BinFileName() const { return FBinFileName; }

  // Where the bootloader of the device at ADeviceAddress advertises: the last byte plus one
  // (FF becomes 00, no carry); an address whose last two characters are not hexadecimal is
  // returned unchanged.
  static QString BootloaderAddress(const QString& ADeviceAddress);

  // The time bound of each step, in milliseconds.
  static constexpr int ScanMs = 5000;
  static constexpr int ConnectMs = 10000;
  static constexpr int DiscoveryMs = 2000;
  static constexpr int SubscribeMs = 2000;
  static constexpr int AnswerMs = 2000;
  // A control-point request goes out after the packets queued before it, however slowly the
  // link carries them; this bounds the wait for it to be written.
  static constexpr int QueuedWriteMs = 120000;
  // The bootloader erases flash after the first data object is created.
  static constexpr int FirstObjectPauseMs = 400;
  static constexpr int PacketSize = 20;

  // Raised when the link ends in the middle of a step.
  static QString LinkLostText();

 signals:
  // Once when the firmware phase starts and after every firmware packet.
  void OnProgress(quint32 ACurrentPacket, quint32 ATotalPackets, double APercents);
  void OnStateChanged(TDFUState AState, const QString& AMessage);

 private:
  enum TObjectType : quint8 { otCommand = 1, otData = 2 };
  enum class TWaitResult { Done, TimedOut, LinkLost };

  void Attach();
  void SetState(TDFUState AState, const QString& AMessage = QString());

  // A local event loop until ADone holds, the link is lost or the time is up.
  TWaitResult Wait(const std::function<bool()>& ADone, int ATimeoutMs);
  void Wake();
  // As Wait, but a lost link raises LinkLostText(); true when ADone holds.
  bool WaitOnLink(const std::function<bool()>& ADone, int ATimeoutMs);

  void DeviceFound(const TBlueDeviceInfo& ADevice);
  void ScanEnded();
  void LinkUp(const QString& AAddress);
  void LinkDown(const QString& AAddress);
  void ServicesFound(const QString& AAddress, const QList<TBlueServiceInfo>& AServices);
  void ValueReceived(const QString& AAddress, const QBluetoothUuid& AService,
                     const QBluetoothUuid& ACharacteristic, const QByteArray& AValue, int AStatus,
                     bool ANotification);
  void ValueWritten(const QString& AAddress, const QBluetoothUuid& AService,
                    const QBluetoothUuid& ACharacteristic, int AStatus);
  void NotifySet(const QString& AAddress, const QBluetoothUuid& AService,
                 const QBluetoothUuid& ACharacteristic, bool AOn, int AStatus);
  bool IsDfuControl(const QString& AAddress, const QBluetoothUuid& ACharacteristic) const;

  bool FindDevice();
  bool OpenLink();
  bool DiscoverServices();
  void SetupService();
  void Subscribe();
  bool ConnectFailed();
  void RequireLink() const;

  // One control-point request and its checked answer (the result code is success).
  QByteArray Request(const QByteArray& AMessage, const QString& AStepText);
  TObjectInfo SelectObject(TObjectType AType);
  void CreateObject(TObjectType AType, quint32 ASize);
  TObjectChecksum CalculateChecksum();
  void ExecuteObject();
  void ExecuteDataObject(bool ALast);
  void ExecuteHeldDataObject(bool ALast);
  void Pause(int AMs);

  // Packets of 20 bytes without response, each added to crc; AObjectBytes is how much of the
  // object is already there, AImageOffset where the bytes sit in the image (progress), or -1.
  void SendPackets(const QByteArray& AData, quint32 AObjectBytes, qint64 AImageOffset);
  bool TransferInitPacket();
  bool DeviceHoldsInitPacket(const TObjectInfo& AHeld) const;
  bool DeviceHoldsImageStart(const TObjectInfo& AHeld) const;
  bool SendDataObject(quint32 AOffset, quint32 AEnd);
  bool ChecksumAgrees(quint32 AOffset, const QString& AMismatchText);
  quint32 PacketsBefore(quint32 AOffset) const;
  void ReportProgress(quint32 AOffset);

  TDFUState FDFUState = dfuDisconnected;
  std::unique_ptr<TBlueCentral> FBle;
  QString FAddress;  // an address, or an advertised name when FConnectByName
  bool FConnectByName = false;
  QString FDevice;  // the bootloader's address once found; empty: none held
  bool FScanEnded = false;
  bool FLinkUp = false;
  bool FLinkLost = false;
  bool FServicesKnown = false;
  QList<TBlueServiceInfo> FServices;
  QBluetoothUuid FServiceDfu;
  QBluetoothUuid FCharacterPacket;
  QBluetoothUuid FCharacterControl;
  bool FNotifyAnswered = false;
  int FNotifyStatus = 0;
  bool FAnswered = false;
  bool FWriteRefused = false;
  bool FWritten = false;  // the bootloader took the control-point request
  QByteArray FReceivedData;  // the last control-point notification
  QEventLoop* FWaitLoop = nullptr;
  QString FBinFileName;
  QString FDatFileName;
  QByteArray FDatFile;
  QByteArray FBinFile;
  TCrc32 crc;
  quint32 FMaxSize = 0;
  quint32 FCurrentPacket = 0;
  quint32 FTotalPackets = 0;
};
