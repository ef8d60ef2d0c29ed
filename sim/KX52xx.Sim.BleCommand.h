#pragma once
#include <QCommandLineParser>
#include <QString>
#include <optional>

#include "KX52xx.Sim.BleSession.h"
#include "KX52xx.Sim.Session.h"

// The Bluetooth LE options of kx52xx-sim: --ble SOCKET serves the device as a peripheral of an
// air on SOCKET instead of a pseudo-terminal, with its own address, connection interval and
// link-loss fault; --bootloader starts it in its bootloader.
void AddBleOptions(QCommandLineParser& parser);
bool BleRequested(const QCommandLineParser& parser);
// The session options from the shared options already parsed; nullopt with error on a bad
// value.
std::optional<KX52xxSimBleOptions> ParseBleOptions(const QCommandLineParser& parser,
                                                   const KX52xxSimOptions& shared,
                                                   QString* error);
QString BleSocketPath(const QCommandLineParser& parser);
