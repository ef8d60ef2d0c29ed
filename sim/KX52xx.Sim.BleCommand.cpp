/*
 * Registers the Bluetooth LE command-line options and turns a parsed command line into
 * KX52xxSimBleOptions. AddBleOptions must run on the parser before it parses. ParseBleOptions then
 * copies the device, scenario and time scale from the shared options already parsed, checks each
 * BLE value in turn, and stops at the first bad one with its message in error. Address, interval
 * and packet count carry defaults, so they always have a value and are checked even when not given
 * on the command line.
 */
#include "KX52xx.Sim.BleCommand.h"

#include <QRegularExpression>

namespace {
const QString OptBle = QStringLiteral("ble");
const QString OptAddress = QStringLiteral("address");
const QString OptLinkLoss = QStringLiteral("link-loss-after");
const QString OptInterval = QStringLiteral("connection-interval");
const QString OptPackets = QStringLiteral("packets-per-interval");
const QString OptAdapterOff = QStringLiteral("adapter-off");
const QString OptDfuFault = QStringLiteral("dfu-fault");
const QString OptBootloader = QStringLiteral("bootloader");
}  // namespace

void AddBleOptions(QCommandLineParser& parser) {
  parser.addOptions({
      {OptBle, QStringLiteral("Serve the device over the simulated radio: an air on SOCKET."),
       QStringLiteral("SOCKET")},
      {OptAddress, QStringLiteral("With --ble or --bluez: the device's Bluetooth address."),
       QStringLiteral("XX:XX:XX:XX:XX:XX"), QStringLiteral("D4:52:10:5E:A1:01")},
      {OptLinkLoss, QStringLiteral("With --ble: lose every connection after this long."),
       QStringLiteral("SECONDS")},
      {OptInterval, QStringLiteral("With --ble: the connection interval."), QStringLiteral("MS"),
       QStringLiteral("15")},
      {OptPackets, QStringLiteral("With --ble: packets per connection interval."),
       QStringLiteral("N"), QStringLiteral("4")},
      {OptAdapterOff,
       QStringLiteral("With --ble: the central's adapter is off and cannot be turned on.")},
      {OptDfuFault,
       QStringLiteral("With --ble or --bluez: a fault of the bootloader, firing once (repeatable): %1. "
                      "Data objects are numbered from 1; the percentage and the last execute "
                      "refer to image-size or, without it, the size the init packet names.")
           .arg(KX52xxSimDfuFaultSyntax()),
       QStringLiteral("FAULT")},
      {OptBootloader,
       QStringLiteral("With --ble or --bluez: start in the bootloader (Dfu_KX5xxx under the address with "
                      "its last byte plus one, printed on the second line).")},
  });
}

bool BleRequested(const QCommandLineParser& parser) { return parser.isSet(OptBle); }

QString BleSocketPath(const QCommandLineParser& parser) { return parser.value(OptBle); }

std::optional<KX52xxSimBleOptions> ParseBleOptions(const QCommandLineParser& parser,
                                                   const KX52xxSimOptions& shared,
                                                   QString* error) {
  KX52xxSimBleOptions options;
  options.Device = shared.Device;
  options.Scenario = shared.Scenario;
  options.ScenarioTimeScale = shared.ScenarioTimeScale;
  // Static, so the pattern is compiled once. It takes six colon-separated hex pairs in either
  // case. The value is upper-cased before matching, so a stored address always has upper-case hex.
  static const QRegularExpression address(QStringLiteral("^([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}$"));
  options.Address = parser.value(OptAddress).toUpper();
  if (!address.match(options.Address).hasMatch()) {
    *error = QStringLiteral("--address needs the form XX:XX:XX:XX:XX:XX");
    return std::nullopt;
  }
  bool ok = false;
  if (parser.isSet(OptLinkLoss)) {
    // Fractional seconds are allowed: 2.5 becomes 2500 ms, and the cast truncates, so 0.0004
    // becomes 0. Without the option, the air's own LinkLossAfterMs is left as it is.
    const double seconds = parser.value(OptLinkLoss).toDouble(&ok);
    if (!ok || seconds < 0) {
      *error = QStringLiteral("--link-loss-after needs seconds");
      return std::nullopt;
    }
    options.Air.LinkLossAfterMs = static_cast<int>(seconds * 1000);
  }
  // toInt fails on "15.5" or "abc" and leaves ok false, so such a value is refused like one below
  // 1.
  options.Air.ConnectionIntervalMs = parser.value(OptInterval).toInt(&ok);
  if (!ok || options.Air.ConnectionIntervalMs < 1) {
    *error = QStringLiteral("--connection-interval needs milliseconds (1 or more)");
    return std::nullopt;
  }
  options.Air.PacketsPerInterval = parser.value(OptPackets).toInt(&ok);
  if (!ok || options.Air.PacketsPerInterval < 1) {
    *error = QStringLiteral("--packets-per-interval needs a count of 1 or more");
    return std::nullopt;
  }
  if (parser.isSet(OptAdapterOff)) {
    // The adapter is off and also cannot be powered on, so the central cannot recover from it.
    options.Air.Powered = false;
    options.Air.CanPowerOn = false;
  }
  // Every repeated --dfu-fault is added to the same DfuFaults list. The parse function fills error
  // itself, so returning at once keeps its message.
  for (const QString& fault : parser.values(OptDfuFault))
    if (!KX52xxSimParseDfuFault(fault, options.DfuFaults, error)) return std::nullopt;
  options.StartInBootloader = parser.isSet(OptBootloader);
  return options;
}
