#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "KX52xx.DFU.CRC32.h"
#include "SealwiseError.h"

class TBlueCentral;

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

 signals:
  // Once when the firmware phase starts and after every firmware packet.
  void OnProgress(quint32 ACurrentPacket, quint32 ATotalPackets, double APercents);
  void OnStateChanged(TDFUState AState, const QString& AMessage);

 private:
  TDFUState FDFUState = dfuDisconnected;
  QString FBinFileName;
  QString FDatFileName;
  QByteArray FDatFile;
  QByteArray FBinFile;
  TCrc32 crc;
};
