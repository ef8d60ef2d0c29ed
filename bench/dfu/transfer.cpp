// A 200 KB firmware image written through the simulated radio (an in-process air with its
// default options) against the radio model's bound: every packet of 20 bytes goes in a
// connection interval that carries a fixed number of packets, so the transfer cannot be
// faster than packets / packets-per-interval x interval. The checksum round trip after each
// object and the pause before the first one come on top; 1.3 x the bound is allowed.
#include <QElapsedTimer>
#include <cstdio>

#include "BenchReport.h"
#include "DfuRig.h"

namespace {

constexpr int kImageSize = 200 * 1024;
constexpr int kInitSize = 139;
constexpr double kAllowed = 1.3;

int Packets(int ABytes, int AObjectSize) {
  const int perObject = (AObjectSize + TSecureDFU::PacketSize - 1) / TSecureDFU::PacketSize;
  return ABytes / AObjectSize * perObject +
         (ABytes % AObjectSize + TSecureDFU::PacketSize - 1) / TSecureDFU::PacketSize;
}

bool Measure() {
  TDfuRig rig;
  if (!rig.Start()) {
    std::fprintf(stderr, "the air does not listen\n");
    return false;
  }
  QByteArray image(kImageSize, Qt::Uninitialized);
  for (int i = 0; i < kImageSize; ++i) image[i] = char((i * 131 + 17) & 0xFF);
  const std::unique_ptr<TSecureDFU> dfu = rig.NewTransfer();
  try {
    if (!dfu->LoadZipFile(rig.WritePackage(QByteArray(kInitSize, '\x42'), image)) ||
        !dfu->Connect(TSecureDFU::BootloaderAddress(TDfuRig::DeviceAddress), false)) {
      std::fprintf(stderr, "no connection to the simulated bootloader\n");
      return false;
    }
    QElapsedTimer clock;
    clock.start();
    const bool done = dfu->SendInitPacket() && dfu->SendFirmware();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!done || rig.Bootloader.Image() != image) {
      std::fprintf(stderr, "the transfer did not complete\n");
      return false;
    }
    const KX52xxSimAirOptions& air = rig.Air.Options();
    const int packets = Packets(kInitSize, int(KX52xxSimBootloader::kCommandMaxSize)) +
                        Packets(kImageSize, int(KX52xxSimBootloader::kDataMaxSize));
    const int intervals = (packets + air.PacketsPerInterval - 1) / air.PacketsPerInterval;
    const double bound = intervals * air.ConnectionIntervalMs / 1000.0;
    std::printf("Secure DFU of %d bytes (+%d init): %.2f s; radio bound %.2f s (%d packets, %d "
                "per %d ms interval); allowed %.2f s\n",
                kImageSize, kInitSize, seconds, bound, packets, air.PacketsPerInterval,
                air.ConnectionIntervalMs, kAllowed * bound);
    if (seconds < bound)
      std::printf("faster than the radio allows: the air does not pace writes without "
                  "response, so this ratio means nothing\n");
    return ReportAtMost("transfer time / radio bound", seconds / bound, kAllowed);
  } catch (const ESealwiseError& error) {
    std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) { return RunWithApplication(argc, argv, Measure); }
