#pragma once
#include <QString>

#include "KX52xx.Sim.Bootloader.h"
#include "KX52xx.Sim.DfuFaults.h"
#include "KX52xx.Sim.GattServer.h"

namespace KX52xxSimGatt {
extern const char* const kDfuService;
extern const char* const kDfuControlPoint;
extern const char* const kDfuPacket;
}  // namespace KX52xxSimGatt

// The device in its bootloader as a Bluetooth LE peripheral: the Secure DFU service with its
// control point (write, answered by notifications, which the central must turn on first) and
// its packet characteristic (written without response). The bootloader must outlive it; what
// the bootloader holds stays when a link ends. Faults set on it fire once each.
class KX52xxSimDfuPeripheral : public KX52xxSimGattServer {
  Q_OBJECT
 public:
  static constexpr const char* kAdvertisedName = "Dfu_KX5xxx";

  KX52xxSimDfuPeripheral(KX52xxSimBootloader& bootloader, const QString& address,
                         QObject* parent = nullptr);

  QString Address() const override { return FAddress; }
  QString Name() const override { return QString::fromLatin1(kAdvertisedName); }
  QJsonArray Services() const override;
  KX52xxSimGattRead Read(const QString& service, const QString& characteristic) override;
  int Write(const QString& service, const QString& characteristic, const QByteArray& data) override;
  int SetNotify(const QString& service, const QString& characteristic, bool on) override;
  void LinkUp() override;
  void LinkDown() override;

  void SetFaults(const KX52xxSimDfuFaults& faults) { FFaults = KX52xxSimDfuFaultPlan(faults); }
  // The faults that have not fired yet.
  const KX52xxSimDfuFaults& ArmedFaults() const { return FFaults.Armed(); }

 private:
  void WritePacket(const QByteArray& data);
  void WriteControlPoint(const QByteArray& request);
  void Answer(const QByteArray& notification);

  KX52xxSimBootloader& FBootloader;
  const QString FAddress;
  bool FLinked = false;
  bool FNotifying = false;
  KX52xxSimDfuFaultPlan FFaults;
};
