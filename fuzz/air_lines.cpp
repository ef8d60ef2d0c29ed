// The simulated radio's air: any bytes as lines from a central, with a device peripheral and
// a bootloader peripheral in range.
#include "FuzzSupport.h"
#include "KX52xx.Sim.Air.h"
#include "KX52xx.Sim.Bootloader.h"
#include "KX52xx.Sim.Device.h"
#include "KX52xx.Sim.DfuPeripheral.h"
#include "KX52xx.Sim.Peripheral.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SealwiseFuzz::CreateApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KX52xxSimDevice device;
  KX52xxSimPeripheral peripheral(device, QStringLiteral("D4:52:10:5E:A1:01"));
  KX52xxSimBootloader bootloader;
  KX52xxSimDfuPeripheral dfu(bootloader, QStringLiteral("D4:52:10:5E:A1:02"));
  KX52xxSimAir air;
  air.AddPeripheral(&peripheral);
  air.AddPeripheral(&dfu);
  air.FeedLines(SealwiseFuzz::Bytes(data, size));
  return 0;
}
