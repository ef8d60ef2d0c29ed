// The device model's answer handling: a run of answers, each from one of the three links,
// under any code (mostly the ones the model decodes) with any payload; history pieces
// (code 33) assemble records across answers.
#include <array>

#include "FakeLinks.h"
#include "FuzzSupport.h"
#include "KX52xx.Data.Commands.h"
#include "KX52xx.Data.h"
#include "dDb.h"
#include "uConfiguration.h"

using SealwiseFuzz::Require;

namespace {

constexpr std::array<TCmdID, 22> kDecodedCodes{
    kCmdDeviceName, kCmdManufacturer, kCmdSerialNumber, kCmdFirmwareRev, kCmdHardwareRev,
    kCmdSoftwareRev, kCmdBattery, kCmdMACAddress, kCmdSensors, kCmdFunctionality, kCmdPressure,
    kCmdTempHumid, kCmdAGM, kCmdDateTime, kCmdReportCount, kCmdHistory, kCmdCommandChannel,
    kCmdSetDateTime, kCmdDFUMode, kCmdSensitivity, kCmdActivationPoint, kCmdAlert};

// When the first draw from 0..7 is 0, any code value is taken, including ones the model does not
// decode; otherwise one from kDecodedCodes is used.
TCmdID CodeFrom(FuzzedDataProvider& AInput) {
  if (AInput.ConsumeIntegralInRange<int>(0, 7) == 0) return AInput.ConsumeIntegral<TCmdID>();
  return kDecodedCodes[AInput.ConsumeIntegralInRange<size_t>(0, kDecodedCodes.size() - 1)];
}

// Null when the model has no connector under the key or it is not of the fake type, so that answer
// is skipped.
template <class TLink>
TLink* LinkOf(const TKX52xxDeviceData& AModel, const QString& AKey) {
  return dynamic_cast<TLink*>(AModel.Connectors().value(AKey).get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  // Configuration and dmDb are set once per process in the scratch folder and shared by every
  // input; only the model is rebuilt for each input.
  const QString dir = SealwiseFuzz::ScratchDir().path();
  Configuration = std::make_unique<TConfiguration>(dir + QStringLiteral("/Settings.cfg"));
  Configuration->SetCloudAddress(QStringLiteral("https://cloud.example"));
  Configuration->SetUseCloud(true);
  dmDb = std::make_unique<TdmDb>(dir + QStringLiteral("/users.db"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  TKX52xxDeviceData model(FakeLinkFactory());
  const TDateTime at = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
  while (input.remaining_bytes() > 0) {
    const int link = input.ConsumeIntegralInRange<int>(0, 2);
    const TCmdID code = CodeFrom(input);
    // Each answer reads a link, a code and a length of up to 40; near the end of the input the
    // payload may be shorter than the length drawn.
    const size_t length = input.ConsumeIntegralInRange<size_t>(0, 40);
    const QByteArray payload = SealwiseFuzz::Bytes(input.ConsumeBytesAsString(length));
    if (link == 0) {
      if (auto* usb = LinkOf<TFakeUSBLink>(model, CONN_FTDI)) usb->Feed(code, payload, at);
    } else if (link == 1) {
      if (auto* ble = LinkOf<TFakeBLELink>(model, CONN_BLE)) ble->Feed(code, payload, at);
    } else if (auto* cloud = LinkOf<TFakeCloudLink>(model, CONN_CLOUD)) {
      cloud->Feed(code, payload, at);
    }
  }
  // After all answers, each history record assembled from code-33 pieces must exist and convert to
  // bytes.
  for (const auto& record : model.HistoryRecords()) {
    Require(record != nullptr, "every history record exists");
    (void)record->GetAsBytes();
  }
  return 0;
}
