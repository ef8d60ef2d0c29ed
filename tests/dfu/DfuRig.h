#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "KX52xx.SecureDFU.h"
#include "KX52xx.Sim.Air.h"
#include "KX52xx.Sim.Bootloader.h"
#include "KX52xx.Sim.DfuPeripheral.h"
#include "ZipWriter.h"

// The simulated bootloader's peripheral, wrapped so a test sees what the central sent (object
// creations, packets, executions) and can answer a request in the bootloader's place.
class TWatchedDfuPeripheral final : public KX52xxSimGattServer {
 public:
  TWatchedDfuPeripheral(KX52xxSimBootloader& ABootloader, const QString& AAddress);

  QString Address() const override { return FInner.Address(); }
  QString Name() const override { return FInner.Name(); }
  QJsonArray Services() const override { return FInner.Services(); }
  KX52xxSimGattRead Read(const QString& AService, const QString& AChar) override {
    return FInner.Read(AService, AChar);
  }
  int Write(const QString& AService, const QString& AChar, const QByteArray& AData) override;
  int SetNotify(const QString& AService, const QString& AChar, bool AOn) override {
    return FInner.SetNotify(AService, AChar, AOn);
  }
  void LinkUp() override { FInner.LinkUp(); }
  void LinkDown() override { FInner.LinkDown(); }
  // The bootloader's own faults, each firing once.
  void SetFaults(const KX52xxSimDfuFaults& AFaults) { FInner.SetFaults(AFaults); }

  struct TCounts {
    int CommandCreates = 0;
    int DataCreates = 0;
    int Executes = 0;
    qint64 PacketBytes = 0;
  };
  TCounts Counts;
  // A control-point request; an answer given here goes out instead of the bootloader's, which
  // never sees the request (an empty one: no answer at all).
  std::function<std::optional<QByteArray>(const QByteArray& ARequest)> Intercept;
  // After a control-point request was answered.
  std::function<void(const QByteArray& ARequest)> AfterRequest;

 private:
  KX52xxSimDfuPeripheral FInner;
};

// An in-process air serving the watched bootloader on a local socket in a temporary folder;
// each transfer gets a simulated-radio central of its own, as each run of the program would.
class TDfuRig {
 public:
  static constexpr const char* DeviceAddress = "D4:52:10:5E:A1:3A";

  explicit TDfuRig(const KX52xxSimAirOptions& AOptions = {});
  bool Start();
  QString SocketPath() const { return FTemp.filePath(QStringLiteral("air")); }
  QString WritePackage(const QByteArray& AInitPacket, const QByteArray& AImage);
  std::unique_ptr<TSecureDFU> NewTransfer() const;

  // One whole update as the firmware page runs it, stopping at the first false result.
  struct TRun {
    bool Done = false;
    QString Error;  // the text of a raised error
    TDFUState State = dfuDisconnected;
    QString LastMessage;
    std::vector<std::pair<quint32, quint32>> Progress;
  };
  TRun Run(const QString& APackage, bool AByName = false) const;

  QTemporaryDir FTemp;
  KX52xxSimBootloader Bootloader;
  TWatchedDfuPeripheral Peripheral;
  KX52xxSimAir Air;
};
