/*
 * Builds a simulated secure-DFU setup. A simulated bootloader is served by a GATT peripheral on a
 * simulated radio at the bootloader's address, and each transfer gets a central that reaches it
 * over a local socket. The watched peripheral sits between the radio and the bootloader. It counts
 * packet bytes, object creates and executes, and lets a test answer or swallow control-point
 * requests. Run drives one whole transfer and collects its progress, last state message, result
 * and any error.
 */
#include "DfuRig.h"

#include "Vek.SimRadio.h"

TWatchedDfuPeripheral::TWatchedDfuPeripheral(KX52xxSimBootloader& ABootloader,
                                             const QString& AAddress)
    : FInner(ABootloader, AAddress) {
  // Re-emits the inner server's notifications and link drops as this object's own, so the radio
  // only has to know the wrapper.
  connect(&FInner, &KX52xxSimGattServer::Notification, this, &KX52xxSimGattServer::Notification);
  connect(&FInner, &KX52xxSimGattServer::DropLink, this, &KX52xxSimGattServer::DropLink);
}

int TWatchedDfuPeripheral::Write(const QString& AService, const QString& AChar,
                                 const QByteArray& AData) {
  const bool packet = AChar == QLatin1String(KX52xxSimGatt::kDfuPacket);
  if (packet) {
    // Packet writes are counted but never intercepted.
    Counts.PacketBytes += AData.size();
    return FInner.Write(AService, AChar, AData);
  }
  if (AChar != QLatin1String(KX52xxSimGatt::kDfuControlPoint) || AData.isEmpty())
    return FInner.Write(AService, AChar, AData);
  const quint8 op = quint8(AData.at(0));
  if (op == KX52xxSimBootloader::opCreate && AData.size() > 1) {
    if (quint8(AData.at(1)) == KX52xxSimBootloader::objCommand) ++Counts.CommandCreates;
    if (quint8(AData.at(1)) == KX52xxSimBootloader::objData) ++Counts.DataCreates;
  }
  if (op == KX52xxSimBootloader::opExecute) ++Counts.Executes;
  int status = KX52xxSimGatt::kOk;
  // Intercept may answer a request itself. A non-empty answer is notified as if the bootloader
  // sent it, an empty one swallows the request with status kOk, and no answer passes the request
  // on to the bootloader.
  const std::optional<QByteArray> answer = Intercept ? Intercept(AData) : std::nullopt;
  if (answer && !answer->isEmpty())
    emit Notification(QLatin1String(KX52xxSimGatt::kDfuService),
                      QLatin1String(KX52xxSimGatt::kDfuControlPoint), *answer);
  else if (!answer)
    status = FInner.Write(AService, AChar, AData);
  // Runs for every control-point request, whether intercepted or not, after it has been handled.
  if (AfterRequest) AfterRequest(AData);
  return status;
}

TDfuRig::TDfuRig(const KX52xxSimAirOptions& AOptions)
    : Peripheral(Bootloader, TSecureDFU::BootloaderAddress(QLatin1String(DeviceAddress))),
      Air(AOptions) {
  Air.AddPeripheral(&Peripheral);
}

// Fails when the temporary directory could not be made or the socket cannot be listened on.
bool TDfuRig::Start() { return FTemp.isValid() && Air.Listen(SocketPath()); }

QString TDfuRig::WritePackage(const QByteArray& AInitPacket, const QByteArray& AImage) {
  // The counter is shared by all rigs, so each package gets its own file name. An empty path means
  // the package could not be written.
  static int count = 0;
  const QString path = FTemp.filePath(QStringLiteral("package%1.zip").arg(++count));
  return WriteDfuPackage(path, AInitPacket, AImage) ? path : QString();
}

std::unique_ptr<TSecureDFU> TDfuRig::NewTransfer() const {
  // Each transfer gets a fresh central on the rig's socket.
  return std::make_unique<TSecureDFU>(std::make_unique<TSimRadioCentral>(SocketPath()));
}

TDfuRig::TRun TDfuRig::Run(const QString& APackage, bool AByName) const {
  TRun run;
  const std::unique_ptr<TSecureDFU> dfu = NewTransfer();
  QObject::connect(dfu.get(), &TSecureDFU::OnProgress, [&run](quint32 ACurrent, quint32 ATotal) {
    run.Progress.emplace_back(ACurrent, ATotal);
  });
  QObject::connect(dfu.get(), &TSecureDFU::OnStateChanged,
                   [&run](TDFUState, const QString& AMessage) { run.LastMessage = AMessage; });
  // By name, the target is the bootloader's advertised name; otherwise it is the bootloader
  // address derived from the device address.
  const QString target = AByName ? QStringLiteral("Dfu_KX5xxx")
                                 : TSecureDFU::BootloaderAddress(QLatin1String(DeviceAddress));
  try {
    // The steps run in order and stop at the first that returns false. A thrown error leaves Done
    // false and keeps its message.
    run.Done = dfu->LoadZipFile(APackage) && dfu->Connect(target, AByName) &&
               dfu->SendInitPacket() && dfu->SendFirmware();
  } catch (const ESealwiseError& error) {
    run.Error = error.Message();
  }
  run.State = dfu->State();
  return run;
}
