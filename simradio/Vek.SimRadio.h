#pragma once
#include <QEventLoop>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMap>
#include <QSet>
#include <QTimer>
#include <deque>

#include "Vek.BlueCentral.h"

// The central role on the simulated radio: a client of an air (a process or an in-process
// server that plays every peripheral in range) over a local socket, speaking the air protocol,
// version 1: one JSON object per line. Any air that keeps to the protocol serves. Answers come
// when the air sends them, paced as over a radio; nothing is assumed to arrive at all.
class TSimRadioCentral final : public TBlueCentral {
  Q_OBJECT
 public:
  static constexpr int ProtocolVersion = 1;
  // How long the adapter questions (hello, power) wait for the air's answer.
  static constexpr int AnswerWaitMs = 2000;

  explicit TSimRadioCentral(const QString& ASocketPath);
  ~TSimRadioCentral() override;

  bool IsPoweredOn() const override;
  void PowerOn() override;
  void PowerOff() override;
  TBlueAdapterProblem Problem() const override;

  void StartScan(int ATimeoutMs) override;
  void StopScan() override;
  QList<TBlueDeviceInfo> FoundDevices() const override;

  void ConnectDevice(const QString& AAddress) override;
  void DisconnectDevice(const QString& AAddress) override;
  void DiscoverServices(const QString& AAddress) override;
  void ReadCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                          const QBluetoothUuid& ACharacteristic) override;
  void WriteCharacteristic(const QString& AAddress, const QBluetoothUuid& AService,
                           const QBluetoothUuid& ACharacteristic, const QByteArray& AData,
                           bool AWithResponse) override;
  void SetNotify(const QString& AAddress, const QBluetoothUuid& AService,
                 const QBluetoothUuid& ACharacteristic, bool AOn) override;

  bool IsAirReachable() const;
  // Lines from the air that were not understood (answered with an error), and error messages
  // the air sent: for looking on from outside.
  int RejectedLines() const { return FRejectedLines; }
  int AirErrors() const { return FAirErrors; }
  // Bytes as if the air had sent them: the line handling can be driven without a socket.
  void Receive(const QByteArray& ABytes);

 private:
  bool ReachAir();
  void Send(const QJsonObject& AMessage);
  QJsonObject Request(const QString& AOp, const QString& AAddress, const QBluetoothUuid& AService,
                      const QBluetoothUuid& ACharacteristic);
  // Waits (bounded) for an answer with this op; lines of other ops wait for the event loop.
  bool AwaitAnswer(const QString& AOp);
  void ReadLines();
  void HandlePending();
  void Handle(const QByteArray& ALine);
  void Reject(const QString& AWhy);
  void HandleMessage(const QString& AOp, const QJsonObject& AMessage);
  void HandleScanStopped();
  void FinishScanLater();
  void HandleAdvert(const QJsonObject& AMessage);
  void HandleServices(const QJsonObject& AMessage);
  void SocketLost();

  const QString FSocketPath;
  QLocalSocket FSocket;
  QByteArray FInput;
  std::deque<QByteArray> FPending;  // lines not handled yet (kept during a bounded wait)
  QString FAwaitedOp;
  bool FAwaitFound = false;
  QEventLoop* FAwaitLoop = nullptr;
  bool FPowered = false;
  bool FHelloDone = false;
  bool FHandling = false;
  int FRejectedLines = 0;
  int FAirErrors = 0;
  quint64 FNextId = 1;

  bool FScanning = false;
  quint64 FScanGeneration = 0;
  int FStopsAwaited = 0;  // scan-off answers still due to stops of earlier scans
  QTimer FScanTimer;
  QMap<QString, TBlueDeviceInfo> FFound;

  QSet<QString> FConnecting;
  QSet<QString> FConnected;
  QSet<QString> FDiscoverWhenConnected;
};
