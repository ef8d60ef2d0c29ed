#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// The Secure DFU init packet: the init command of the published protocol buffers schema
// (Packet{command{op_code INIT, init{fw_version, hw_version, sd_req, type, app_size, hash}}}).
// Packaging tools may wrap the command in a signed command (Packet.signed_command.command);
// this simulator reads both and checks no signature. The hash travels with its bytes reversed
// (least significant first), as packaging tools write it; Hash here is in digest order.
struct KX52xxSimInitPacket {
  static constexpr quint32 kTypeApplication = 0;
  static constexpr quint32 kHashSha256 = 3;
  static constexpr int kSha256Size = 32;

  quint32 FwVersion = 0;
  quint32 HwVersion = 0;
  QList<quint32> SdReq;
  quint32 Type = kTypeApplication;
  quint32 AppSize = 0;
  quint32 HashType = kHashSha256;
  QByteArray Hash;      // digest order
  bool Signed = false;  // read from a signed command

  // The unsigned packet's bytes.
  QByteArray Encoded() const;
  // The SHA-256 of an image in digest order.
  static QByteArray Sha256(const QByteArray& image);
};

// Why an init packet cannot be used: the bootloader's extended error codes.
enum class KX52xxSimInitProblem : quint8 {
  None = 0x00,
  InitInvalid = 0x04,    // unreadable, not an init command, not an application, no image size
  WrongHashType = 0x09,  // no hash, or one other than a SHA-256 of 32 bytes
};

struct KX52xxSimInitReading {
  std::optional<KX52xxSimInitPacket> Packet;  // set when Problem is None
  KX52xxSimInitProblem Problem = KX52xxSimInitProblem::InitInvalid;
};

// Reads an init packet, signed or not. Any malformed byte sequence gives a problem, never a
// crash.
KX52xxSimInitReading ReadInitPacket(const QByteArray& bytes);

// Firmware revision texts and the init packet's fw_version: "M", "M.m" or "M.m.p" (minor and
// patch 0..99) is M*10000 + m*100 + p, so "2.5" and "2.5.0" are 20500 and "2.5.1" is 20501.
// Back again, a patch of 0 is left out ("2.5"): the application reads a revision as major.minor.
std::optional<quint32> FirmwareVersionNumber(const QString& revision);
QString FirmwareRevisionText(quint32 versionNumber);
