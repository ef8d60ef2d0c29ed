#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "KX52xx.Sim.Bootloader.h"

// Faults of the simulated bootloader, each firing once and then cleared, so that running the
// transfer again resumes. Data objects are numbered from 1 by their place in the image: object
// N starts at (N - 1) x the largest data object, as real bootloaders want objects page-aligned.
struct KX52xxSimDfuFaults {
  // The link is lost once the held image reaches this percentage of the image; the packet that
  // reaches it is kept.
  std::optional<int> LinkLossAtPercent;
  // The link is lost right after the last packet of data object N, before any checksum.
  std::optional<int> LinkLossAfterObject;
  // The link is lost right after data object N is executed: executed, but its answer is lost.
  std::optional<int> LinkLossAfterExecute;
  // The next Calculate checksum answer of the data phase carries a wrong CRC-32.
  bool WrongChecksum = false;
  // The Execute that would complete the image answers EXTENDED ERROR with this code and
  // executes nothing.
  std::optional<quint8> ExtendedErrorOnLast;
  // When a link ends, this byte of the held image is flipped (once the image holds it).
  std::optional<quint32> DamageByteAt;
  // The image size the percentage and the last Execute refer to; 0: not known.
  quint32 ImageSize = 0;

  bool Any() const;
};

// One fault of the command line, "name" or "name=value", added to faults; false with error
// when it is unknown or its value is bad.
bool KX52xxSimParseDfuFault(const QString& text, KX52xxSimDfuFaults& faults, QString* error);
// The faults the command line knows, for its help text.
QString KX52xxSimDfuFaultSyntax();

// The armed faults of one bootloader, applied around its requests and packets.
class KX52xxSimDfuFaultPlan {
 public:
  struct TAnswer {
    QByteArray Notification;
    bool LoseLink = false;  // the answer is lost with the link, which ends now
  };

  explicit KX52xxSimDfuFaultPlan(const KX52xxSimDfuFaults& faults = {}) : FArmed(faults) {}

  // A control-point request, handled by the bootloader unless a fault answers it.
  TAnswer ControlPoint(KX52xxSimBootloader& bootloader, const QByteArray& request);
  // After a packet was given to the bootloader, holding heldBefore image bytes before it:
  // true when the link is to be lost now.
  bool LoseLinkAfterPacket(const KX52xxSimBootloader& bootloader, quint32 heldBefore);
  // A link ended.
  void LinkEnded(KX52xxSimBootloader& bootloader);

  const KX52xxSimDfuFaults& Armed() const { return FArmed; }

 private:
  TAnswer Execute(KX52xxSimBootloader& bootloader, const QByteArray& request);
  bool CompletesImage(const KX52xxSimBootloader& bootloader) const;
  bool ReachesPercent(quint32 held) const;
  quint32 ImageSize() const { return FArmed.ImageSize; }

  KX52xxSimDfuFaults FArmed;
};
