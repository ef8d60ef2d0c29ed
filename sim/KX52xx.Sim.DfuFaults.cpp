/*
 * Applies the armed KX52xxSimDfuFaults around a KX52xxSimBootloader and parses them from
 * command-line text. The peripheral sends every control-point request through ControlPoint, which
 * forwards it to the bootloader and may then corrupt a checksum answer. For an Execute in the data
 * phase it may instead answer with an error or mark the link to be lost. After each packet the
 * peripheral asks LoseLinkAfterPacket, and when a link ends it calls LinkEnded. Each fault is
 * reset when it fires, so FArmed holds only those still pending.
 */
#include "KX52xx.Sim.DfuFaults.h"

namespace {

using TBootloader = KX52xxSimBootloader;

constexpr quint8 kExtendedError = 0x0B;
constexpr quint8 kVerificationFailed = 0x0C;
constexpr int kChecksumCrcAt = 7;  // 60 03 result, offset (4 bytes), CRC-32 (4 bytes)
constexpr int kChecksumAnswerSize = kChecksumCrcAt + 4;

// The third byte is the result, after the answer opcode and the request opcode, as the error
// answer built in Execute shows.
bool Succeeded(const QByteArray& answer) {
  return answer.size() >= 3 && quint8(answer.at(2)) == TBootloader::resSuccess;
}

// The number of the data object that starts at offset.
int ObjectNumber(quint32 offset) { return int(offset / TBootloader::kDataMaxSize) + 1; }

// Clears the fault and tells whether it was armed with this value.
template <typename T>
bool Fire(std::optional<T>& fault, T value) {
  if (fault != value) return false;
  fault.reset();
  return true;
}

// Refuses text that is not a number and any value outside least..most, so a zero or overlarge
// object number never arms a fault.
std::optional<quint32> Number(const QString& text, quint32 least, quint32 most) {
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok, 0);  // 0x... is read as hexadecimal
  if (!ok || value < least || value > most) return std::nullopt;
  return quint32(value);
}

}  // namespace

bool KX52xxSimDfuFaults::Any() const {
  return LinkLossAtPercent || LinkLossAfterObject || LinkLossAfterExecute || WrongChecksum ||
         ExtendedErrorOnLast || DamageByteAt;
}

QString KX52xxSimDfuFaultSyntax() {
  return QStringLiteral(
      "link-loss-at=PERCENT, link-loss-after-object=N, link-loss-after-execute=N, "
      "wrong-checksum, extended-error-on-last[=CODE], damage-byte=OFFSET, image-size=BYTES");
}

bool KX52xxSimParseDfuFault(const QString& text, KX52xxSimDfuFaults& faults, QString* error) {
  // Without '=' equals is -1 and left(-1) keeps the whole text as the name, so "wrong-checksum"
  // and "extended-error-on-last" work bare.
  const qsizetype equals = text.indexOf(QLatin1Char('='));
  const QString name = text.left(equals).trimmed();
  const bool hasValue = equals >= 0;
  const QString value = hasValue ? text.mid(equals + 1).trimmed() : QString();
  // error is written through without a check, so it must not be null.
  const auto refuse = [&](const QString& why) {
    *error = QStringLiteral("--dfu-fault %1: %2").arg(text, why);
    return false;
  };
  // A missing value is refused the same as a bad one, so a bare "link-loss-at" fails with "needs a
  // percentage of 1 to 100".
  const auto needed = [&](quint32 least, quint32 most, const QString& what) {
    const std::optional<quint32> number = hasValue ? Number(value, least, most) : std::nullopt;
    if (!number) refuse(QStringLiteral("needs %1").arg(what));
    return number;
  };
  if (name == QLatin1String("wrong-checksum")) {
    if (hasValue) return refuse(QStringLiteral("takes no value"));
    faults.WrongChecksum = true;
    return true;
  }
  if (name == QLatin1String("extended-error-on-last")) {
    // With no value the error code is kVerificationFailed; a given value must lie in 0..255.
    const std::optional<quint32> code =
        hasValue ? needed(0, 255, QStringLiteral("an error code of 0 to 255"))
                 : std::optional<quint32>(kVerificationFailed);
    if (code) faults.ExtendedErrorOnLast = quint8(*code);
    return code.has_value();
  }
  std::optional<quint32> number;
  if (name == QLatin1String("link-loss-at")) {
    if ((number = needed(1, 100, QStringLiteral("a percentage of 1 to 100"))))
      faults.LinkLossAtPercent = int(*number);
  } else if (name == QLatin1String("link-loss-after-object")) {
    if ((number = needed(1, 0xFFFF, QStringLiteral("an object number of 1 or more"))))
      faults.LinkLossAfterObject = int(*number);
  } else if (name == QLatin1String("link-loss-after-execute")) {
    if ((number = needed(1, 0xFFFF, QStringLiteral("an object number of 1 or more"))))
      faults.LinkLossAfterExecute = int(*number);
  } else if (name == QLatin1String("damage-byte")) {
    if ((number = needed(0, 0xFFFFFFFF, QStringLiteral("a byte offset of 0 or more"))))
      faults.DamageByteAt = *number;
  } else if (name == QLatin1String("image-size")) {
    if ((number = needed(1, 0xFFFFFFFF, QStringLiteral("a size in bytes of 1 or more"))))
      faults.ImageSize = *number;
  } else {
    return refuse(QStringLiteral("unknown fault; known: %1").arg(KX52xxSimDfuFaultSyntax()));
  }
  return number.has_value();
}

KX52xxSimDfuFaultPlan::TAnswer KX52xxSimDfuFaultPlan::ControlPoint(TBootloader& bootloader,
                                                                   const QByteArray& request) {
  const quint8 op = request.isEmpty() ? 0 : quint8(request.at(0));
  const bool dataPhase = bootloader.CurrentType() == TBootloader::objData;
  // Only an Execute of a data object is diverted, since the last-object error and the link loss
  // after Execute both count data objects.
  if (op == TBootloader::opExecute && dataPhase) return Execute(bootloader, request);
  TAnswer answer{bootloader.ControlPoint(request)};
  // Only a full-size checksum answer is altered; an answer of any other length passes unchanged
  // and leaves WrongChecksum armed.
  const bool checksum = op == TBootloader::opChecksum && dataPhase &&
                        answer.Notification.size() == kChecksumAnswerSize;
  if (checksum && FArmed.WrongChecksum) {
    FArmed.WrongChecksum = false;
    // Inverting all four CRC bytes makes the reported CRC differ from the true one, while the
    // offset stays correct.
    for (int i = kChecksumCrcAt; i < kChecksumAnswerSize; ++i)
      answer.Notification[i] = char(~quint8(answer.Notification.at(i)));
  }
  return answer;
}

KX52xxSimDfuFaultPlan::TAnswer KX52xxSimDfuFaultPlan::Execute(TBootloader& bootloader,
                                                              const QByteArray& request) {
  // The error answer is built without calling the bootloader, so the object stays unexecuted; with
  // the fault cleared, a repeated Execute goes through.
  if (FArmed.ExtendedErrorOnLast && CompletesImage(bootloader)) {
    QByteArray answer;
    answer.append(char(TBootloader::opAnswer));
    answer.append(char(TBootloader::opExecute));
    answer.append(char(kExtendedError));
    answer.append(char(*FArmed.ExtendedErrorOnLast));
    FArmed.ExtendedErrorOnLast.reset();
    return {answer};
  }
  // Taken before executing, from the executed size where the open object starts: with a largest
  // object of 4096 bytes and 8192 executed, this Execute is object 3.
  const int object = ObjectNumber(bootloader.ExecutedImageSize());
  TAnswer answer{bootloader.ControlPoint(request)};
  // The link is lost only after a successful Execute, so the object really is executed and only
  // its answer goes missing.
  answer.LoseLink = Succeeded(answer.Notification) && Fire(FArmed.LinkLossAfterExecute, object);
  return answer;
}

// The open data object is complete, ends the image and has not been executed.
bool KX52xxSimDfuFaultPlan::CompletesImage(const TBootloader& bootloader) const {
  const quint32 end = bootloader.ObjectEnd();
  // The held image must reach the object's end, so an Execute of a partly sent last object does
  // not trigger the error.
  return ImageSize() > 0 && end == ImageSize() && end > bootloader.ExecutedImageSize() &&
         quint32(bootloader.Image().size()) == end;
}

bool KX52xxSimDfuFaultPlan::ReachesPercent(quint32 held) const {
  return FArmed.LinkLossAtPercent && ImageSize() > 0 &&
         quint64(held) * 100 >= quint64(*FArmed.LinkLossAtPercent) * ImageSize();
}

bool KX52xxSimDfuFaultPlan::LoseLinkAfterPacket(const TBootloader& bootloader, quint32 heldBefore) {
  const quint32 held = quint32(bootloader.Image().size());
  // A packet that added no bytes never loses the link.
  if (held == heldBefore) return false;
  if (ReachesPercent(held)) {
    FArmed.LinkLossAtPercent.reset();
    return true;
  }
  // The object ends with this packet but is not yet executed, so the executed size still points at
  // its start and gives its number.
  return held == bootloader.ObjectEnd() &&
         Fire(FArmed.LinkLossAfterObject, ObjectNumber(bootloader.ExecutedImageSize()));
}

void KX52xxSimDfuFaultPlan::LinkEnded(TBootloader& bootloader) {
  // While FlipImageByte refuses the offset the fault stays armed, so it fires when a later link
  // ends.
  if (FArmed.DamageByteAt && bootloader.FlipImageByte(*FArmed.DamageByteAt))
    FArmed.DamageByteAt.reset();
}
