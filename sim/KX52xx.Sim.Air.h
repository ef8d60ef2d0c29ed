#pragma once
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "KX52xx.Sim.GattServer.h"

// How the air behaves: the radio's pace and its faults.
struct KX52xxSimAirOptions {
  int ConnectionIntervalMs = 15;
  int PacketsPerInterval = 4;  // packets both ways per connection interval
  int AdvertisingIntervalMs = 100;
  bool Powered = true;     // a new central's adapter starts on
  bool CanPowerOn = true;  // its adapter can be turned on
  int LinkLossAfterMs = -1;  // every peripheral connection is lost after this long; -1: never
};

// The air of the simulated radio (protocol version 1): a local-socket server that plays every
// peripheral added to it for each central that connects. Answers, notifications, link events
// and writes without response are delivered in order, paced by the connection interval and the
// packets that fit into one (both ways share them); a request waits for the writes before it.
// Adverts go out every advertising interval while a central scans. Lives on the thread of its
// event loop; peripherals must outlive it.
class KX52xxSimAir : public QObject {
  Q_OBJECT
 public:
  static constexpr int kProtocolVersion = 1;

  explicit KX52xxSimAir(const KX52xxSimAirOptions& options = {}, QObject* parent = nullptr);
  ~KX52xxSimAir() override;

  void AddPeripheral(KX52xxSimGattServer* peripheral);
  // The peripheral leaves the air (a device restarting): it no longer advertises, and a
  // central linked to it is told "disconnected" with reason "remote", after what it was
  // already sent, as a device that ends its links before it resets.
  void RemovePeripheral(KX52xxSimGattServer* peripheral);
  // Listens at path (a stale socket file there is removed first).
  bool Listen(const QString& path);
  QString ServerName() const { return FServer.fullServerName(); }
  QString ErrorString() const { return FServer.errorString(); }

  // Faults: every central's adapter goes off (and stays off until AdapterOff(false)), or every
  // peripheral connection is lost.
  void AdapterOff(bool off);
  void LoseLinks();

  // Bytes as if a central had sent them, from one that has no socket (its answers are
  // dropped): the line handling can be driven without a connection.
  void FeedLines(const QByteArray& bytes);

  int CentralCount() const { return static_cast<int>(FCentrals.size()); }
  // Lines from centrals that were answered with an error.
  int RejectedLines() const { return FRejectedLines; }
  const KX52xxSimAirOptions& Options() const { return FOptions; }
  // Connection events so far, over all centrals: each carries at most PacketsPerInterval
  // packets. For looking on from outside.
  quint64 ConnectionEvents() const { return FConnectionEvents; }

 signals:
  void CentralConnected();
  void CentralGone();
  void PeripheralConnected(const QString& address);
  void PeripheralDisconnected(const QString& address, const QString& reason);

 private:
  class TCentral;
  friend class TCentral;
  void Accept();
  KX52xxSimGattServer* Find(const QString& address) const;
  TCentral* Holder(const KX52xxSimGattServer* peripheral) const;
  void Forget(TCentral* central);

  KX52xxSimAirOptions FOptions;
  QLocalServer FServer;
  std::vector<KX52xxSimGattServer*> FPeripherals;
  std::vector<std::unique_ptr<TCentral>> FCentrals;
  bool FAdapterFault = false;
  int FRejectedLines = 0;
  quint64 FConnectionEvents = 0;
  TCentral* FOfflineCentral = nullptr;  // one of FCentrals, made by FeedLines
};
