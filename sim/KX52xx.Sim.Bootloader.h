#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "KX52xx.Sim.InitPacket.h"

// The Secure DFU bootloader's object store and control point, as real bootloaders behave: the
// central selects, creates, fills (packets without response), checks and executes a command
// object (the init packet) and then data objects holding the firmware image. Requests go in as
// control-point bytes, answers come out as the control-point notification's bytes. What it
// holds is kept across links, so an interrupted transfer can resume. Executing the init packet
// reads it (image size, version, SHA-256); executing the object that completes the image checks
// the image against it and, when it is good, activates it (OnImageActivated).
class KX52xxSimBootloader {
 public:
  static constexpr quint32 kCommandMaxSize = 256;
  static constexpr quint32 kDataMaxSize = 4096;

  enum TOpCode : quint8 {
    opCreate = 0x01,
    opSetReceiptNotification = 0x02,
    opChecksum = 0x03,
    opExecute = 0x04,
    opSelect = 0x06,
    opAnswer = 0x60,
  };
  enum TObjectType : quint8 { objCommand = 1, objData = 2 };
  enum TResult : quint8 {
    resSuccess = 0x01,
    resOpCodeNotSupported = 0x02,
    resInvalidParameter = 0x03,
    resInsufficientResources = 0x04,
    resUnsupportedType = 0x07,
    resNotPermitted = 0x08,
    resExtendedError = 0x0B,  // followed by one of TExtendedError
  };
  enum TExtendedError : quint8 {
    extInitInvalid = 0x04,
    extWrongHashType = 0x09,
    extHashFailed = 0x0A,
  };

  // A write to the control point; the answer notification's bytes.
  QByteArray ControlPoint(const QByteArray& request);
  // A write without response to the packet characteristic; a checksum notification when
  // receipt notifications are on and due, else empty. Bytes beyond the current object are
  // dropped, as the bootloader has no room for them.
  QByteArray Packet(const QByteArray& bytes);
  // The link ended: receipt notifications go back to off, the objects stay.
  void LinkLost();
  // A new bootloader run: nothing held, receipt notifications off.
  void Reset();

  // Called once a complete image passed its check, with the init packet's fw_version, before
  // the Execute that completed it is answered. A device restarts into the new firmware then.
  std::function<void(quint32 fwVersion)> OnImageActivated;

  // The standard (zlib) CRC-32 of the bytes.
  static quint32 Crc32(const QByteArray& bytes);

  const QByteArray& Image() const { return FImage; }
  quint32 ExecutedImageSize() const { return FExecutedEnd; }
  TObjectType CurrentType() const { return FCurrentType; }
  // End of the data object created last (0 before any); the executed size once it is executed.
  quint32 ObjectEnd() const { return FObjectEnd; }
  // Fault injection: flips every bit of the held image byte at offset; false when it holds no
  // byte there.
  bool FlipImageByte(quint32 offset);
  bool InitPacketValid() const { return FInit.has_value(); }
  // The init packet executed last, when it was valid.
  const std::optional<KX52xxSimInitPacket>& InitPacket() const { return FInit; }

 private:
  QByteArray Create(const QByteArray& request);
  QByteArray SetReceiptNotification(const QByteArray& request);
  QByteArray Select(const QByteArray& request);
  QByteArray Execute();
  QByteArray ExecuteInitPacket();
  QByteArray ExecuteDataObject();
  QByteArray CheckImage();
  void DropEverything();
  QByteArray Checksum() const;
  const QByteArray& Held() const;  // the bytes of the current type's object store

  TObjectType FCurrentType = objCommand;
  QByteArray FCommand;
  quint32 FCommandSize = 0;
  std::optional<KX52xxSimInitPacket> FInit;  // set by executing a valid init packet
  QByteArray FImage;  // from offset 0: executed objects, then the open object's bytes
  quint32 FExecutedEnd = 0;
  quint32 FObjectEnd = 0;  // end of the data object created last; 0 before any
  bool FObjectExecuted = false;
  quint16 FReceiptInterval = 0;
  quint32 FPacketsSinceReceipt = 0;
};
