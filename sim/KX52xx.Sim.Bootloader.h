#pragma once
#include <QByteArray>
#include <QtGlobal>

// The Secure DFU bootloader's object store and control point, as real bootloaders behave: the
// central selects, creates, fills (packets without response), checks and executes a command
// object (the init packet) and then data objects holding the firmware image. Requests go in as
// control-point bytes, answers come out as the control-point notification's bytes. What it
// holds is kept across links, so an interrupted transfer can resume.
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
  };

  // A write to the control point; the answer notification's bytes.
  QByteArray ControlPoint(const QByteArray& request);
  // A write without response to the packet characteristic; a checksum notification when
  // receipt notifications are on and due, else empty. Bytes beyond the current object are
  // dropped, as the bootloader has no room for them.
  QByteArray Packet(const QByteArray& bytes);
  // The link ended: receipt notifications go back to off, the objects stay.
  void LinkLost();

  // The standard (zlib) CRC-32 of the bytes.
  static quint32 Crc32(const QByteArray& bytes);

  const QByteArray& Image() const { return FImage; }
  quint32 ExecutedImageSize() const { return FExecutedEnd; }
  bool InitPacketValid() const { return FInitValid; }
  TObjectType CurrentType() const { return FCurrentType; }
  // End of the data object created last (0 before any); the executed size once it is executed.
  quint32 ObjectEnd() const { return FObjectEnd; }
  // Fault injection: flips every bit of the held image byte at offset; false when it holds no
  // byte there.
  bool FlipImageByte(quint32 offset);

 private:
  QByteArray Create(const QByteArray& request);
  QByteArray SetReceiptNotification(const QByteArray& request);
  QByteArray Select(const QByteArray& request);
  QByteArray Execute();
  QByteArray ExecuteInitPacket();
  QByteArray ExecuteDataObject();
  QByteArray Checksum() const;
  const QByteArray& Held() const;  // the bytes of the current type's object store

  TObjectType FCurrentType = objCommand;
  QByteArray FCommand;
  quint32 FCommandSize = 0;
  bool FInitValid = false;
  QByteArray FImage;  // from offset 0: executed objects, then the open object's bytes
  quint32 FExecutedEnd = 0;
  quint32 FObjectEnd = 0;  // end of the data object created last; 0 before any
  bool FObjectExecuted = false;
  quint16 FReceiptInterval = 0;
  quint32 FPacketsSinceReceipt = 0;
};
