// The simulated peripherals' Attribute Protocol server: any PDUs from a central, each answered
// within the MTU agreed, with the device and its bootloader behind it.
#include "FuzzSupport.h"
#include "KX52xx.Sim.Att.h"
#include "KX52xx.Sim.Bootloader.h"
#include "KX52xx.Sim.Device.h"
#include "KX52xx.Sim.DfuPeripheral.h"
#include "KX52xx.Sim.Peripheral.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

namespace {

// Drives one simulated GATT server through an ATT server bound to it. The link is brought up, each
// input chunk of up to 64 bytes is answered as one PDU, and every answer and every notification
// sent meanwhile must fit in the MTU agreed so far.
void Serve(KX52xxSimGattServer& server, FuzzedDataProvider& input) {
  KX52xxSimAttServer att(server, server.Name());
  server.LinkUp();
  QObject::connect(
      &server, &KX52xxSimGattServer::Notification, &server,
      [&att](const QString& service, const QString& characteristic, const QByteArray& value) {
        SealwiseFuzz::Require(att.Notification(service, characteristic, value).size() <= att.Mtu(),
                              "a notification fits in the MTU");
      });
  while (input.remaining_bytes() > 0) {
    const QByteArray pdu = SealwiseFuzz::Bytes(
        input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 64)));
    SealwiseFuzz::Require(att.Answer(pdu).size() <= att.Mtu(), "an answer fits in the MTU");
  }
  server.LinkDown();
  // The lambda holds a reference to att, which ends with Serve, so it is cut from the server
  // before returning.
  QObject::disconnect(&server, nullptr, &server, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The first input bit picks either the bootloader's DFU peripheral or the device's peripheral.
  if (input.ConsumeBool()) {
    KX52xxSimBootloader bootloader;
    KX52xxSimDfuPeripheral dfu(bootloader, QStringLiteral("D4:52:10:5E:A1:02"));
    Serve(dfu, input);
  } else {
    KX52xxSimDevice device;
    KX52xxSimPeripheral peripheral(device, QStringLiteral("D4:52:10:5E:A1:01"));
    Serve(peripheral, input);
  }
  return 0;
}
