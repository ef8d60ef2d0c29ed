/*
 * Presents the bootloader as a GATT server. Services describes the single DFU service. Write
 * routes packet writes and control-point requests through the fault plan to the bootloader, and
 * Answer turns the bootloader's answers into control-point notifications. LinkUp and LinkDown
 * bracket each connection, notifications must be enabled anew on every link, and a fault can end a
 * link through DropLink.
 */
#include "KX52xx.Sim.DfuPeripheral.h"

#include <QJsonObject>

namespace KX52xxSimGatt {
const char* const kDfuService = "0000FE59-0000-1000-8000-00805F9B34FB";
const char* const kDfuControlPoint = "8EC90001-F315-4F60-9FB8-838830DAEA50";
const char* const kDfuPacket = "8EC90002-F315-4F60-9FB8-838830DAEA50";
}  // namespace KX52xxSimGatt

using namespace KX52xxSimGatt;

namespace {

QString Text(const char* uuid) { return QString::fromLatin1(uuid); }

QJsonObject CharacteristicEntry(const char* uuid, const QStringList& properties) {
  return {{QStringLiteral("uuid"), Text(uuid)},
          {QStringLiteral("properties"), QJsonArray::fromStringList(properties)}};
}

}  // namespace

KX52xxSimDfuPeripheral::KX52xxSimDfuPeripheral(KX52xxSimBootloader& bootloader,
                                               const QString& address, QObject* parent)
    : KX52xxSimGattServer(parent), FBootloader(bootloader), FAddress(address.toUpper()) {}

QJsonArray KX52xxSimDfuPeripheral::Services() const {
  const QJsonArray characteristics = {
      CharacteristicEntry(kDfuControlPoint, {QStringLiteral("write"), QStringLiteral("notify")}),
      CharacteristicEntry(kDfuPacket, {QStringLiteral("writeWithoutResponse")}),
  };
  return {QJsonObject{{QStringLiteral("uuid"), Text(kDfuService)},
                      {QStringLiteral("characteristics"), characteristics}}};
}

KX52xxSimGattRead KX52xxSimDfuPeripheral::Read(const QString& service,
                                               const QString& characteristic) {
  const bool known = service == Text(kDfuService) && (characteristic == Text(kDfuControlPoint) ||
                                                      characteristic == Text(kDfuPacket));
  // Neither characteristic is readable; only the error code tells a known characteristic from an
  // unknown one.
  return {known ? kReadNotPermitted : kNotFound, QByteArray()};
}

int KX52xxSimDfuPeripheral::Write(const QString& service, const QString& characteristic,
                                  const QByteArray& data) {
  if (service != Text(kDfuService)) return kNotFound;
  if (characteristic == Text(kDfuPacket)) {
    WritePacket(data);
    return kOk;
  }
  if (characteristic != Text(kDfuControlPoint)) return kNotFound;
  // The bootloader has no way to answer a request whose answers nobody listens to.
  if (!FNotifying) return kCccdImproperlyConfigured;
  WriteControlPoint(data);
  return kOk;
}

void KX52xxSimDfuPeripheral::WritePacket(const QByteArray& data) {
  // Measured before the packet so the fault plan can tell whether this packet added bytes.
  const quint32 heldBefore = quint32(FBootloader.Image().size());
  Answer(FBootloader.Packet(data));
  // The packet's answer, if any, goes out before the link is dropped.
  if (FFaults.LoseLinkAfterPacket(FBootloader, heldBefore)) emit DropLink();
}

void KX52xxSimDfuPeripheral::WriteControlPoint(const QByteArray& request) {
  const KX52xxSimDfuFaultPlan::TAnswer answer = FFaults.ControlPoint(FBootloader, request);
  // The notification is discarded with the link, so the central sees no answer even when the
  // bootloader acted on the request.
  if (answer.LoseLink) {
    emit DropLink();
    return;
  }
  Answer(answer.Notification);
}

int KX52xxSimDfuPeripheral::SetNotify(const QString& service, const QString& characteristic,
                                      bool on) {
  if (service != Text(kDfuService) || characteristic != Text(kDfuControlPoint)) return kNotFound;
  FNotifying = on;
  return kOk;
}

void KX52xxSimDfuPeripheral::LinkUp() {
  FLinked = true;
  // Each link starts with notifications off, so a central must subscribe again after reconnecting.
  FNotifying = false;
}

void KX52xxSimDfuPeripheral::LinkDown() {
  FLinked = false;
  FNotifying = false;
  // The bootloader handles the loss before LinkEnded may damage a byte of the image it keeps.
  FBootloader.LinkLost();
  FFaults.LinkEnded(FBootloader);
}

void KX52xxSimDfuPeripheral::Answer(const QByteArray& notification) {
  // Empty answers, such as a packet without an answer gives, are dropped, as is every answer while
  // unlinked or unsubscribed.
  if (notification.isEmpty() || !FLinked || !FNotifying) return;
  emit Notification(Text(kDfuService), Text(kDfuControlPoint), notification);
}
