// The Bluetooth LE link's received values: any characteristic of the link's table (or one it
// does not know) with any value, read or notified, decoded as the link hands it on.
#include <QBluetoothUuid>
#include <QDateTime>

#include "FuzzSupport.h"
#include "KX52xx.Data.Phys.BLE.h"

using SealwiseFuzz::Require;

namespace {

const QList<QBluetoothUuid>& Characteristics() {
  static const QList<QBluetoothUuid> list = [] {
    // The name, one the link does not know (battery level), then the table's.
    QList<QBluetoothUuid> all{KX52xxGatt::DeviceNameCharacteristic(),
                              QBluetoothUuid(QBluetoothUuid::CharacteristicType::BatteryLevel)};
    for (int code = 0; code < 256; ++code)
      if (const auto entry = KX52xxGatt::EntryOf(TCmdID(code))) all.append(entry->Characteristic);
    return all;
  }();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const qsizetype last = Characteristics().size() - 1;
  const QBluetoothUuid& characteristic =
      Characteristics().at(input.ConsumeIntegralInRange<qsizetype>(0, last));
  const bool notification = input.ConsumeBool();
  const QByteArray value = SealwiseFuzz::Bytes(input.ConsumeRemainingBytesAsString());
  const std::optional<TCmdID> code = KX52xxGatt::CodeOf(characteristic);
  if (!code) return 0;
  const TDateTime at = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
  const KX52xxGatt::TReceivedValue received =
      KX52xxGatt::DecodeReceived(*code, at, value, notification);
  Require(received.Data.size() <= value.size(), "a decoded value is never longer than received");
  (void)received.At.isValid();
  return 0;
}
