#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "KX52xx.Sim.Att.h"
#include "KX52xx.Sim.GattServer.h"
#include "KX52xx.Sim.Host.h"

class QSocketNotifier;

// Serves a GATT server as a real peripheral on a local controller that it drives itself through
// a raw HCI user channel, so that it advertises under the server's own Address() as a random
// address: real devices have random static addresses and their bootloaders advertise under the
// address plus one, which no virtual controller has as its own and BlueZ cannot take (it serves
// GATT only under the adapter's identity address). The controller is taken from BlueZ at the
// first start (it must be powered off there) and handed back when the host goes. Carries what a
// peripheral needs and no more: one connection, the LE ACL data with L2CAP reassembly, the
// Attribute Protocol; pairing and other signalling are refused.
class KX52xxSimHciHost : public KX52xxSimHost {
  Q_OBJECT
 public:
  // adapter: the controller's name, for example "hci2".
  KX52xxSimHciHost(KX52xxSimGattServer& server, const QString& adapter, QObject* parent = nullptr);
  ~KX52xxSimHciHost() override;

  // Takes the controller through a user channel (the first time) and starts on it.
  bool Start() override;
  // Starts on a channel to a controller that is already open (one end of a socket pair in
  // tests), taking it over: the host closes it when it goes.
  bool Start(int channel);
  // Ends the link and the advertisement; the controller stays the host's until it goes.
  void Stop() override;
  QString ErrorString() const override { return FError; }
  void SetReadvertiseMs(int ms) override { FReadvertiseMs = ms; }
  // The central is named by its address.
  bool HasCentrals() const override { return FConnection >= 0; }

 private:
  using TDone = std::function<void(const QByteArray& returned)>;
  struct TCommand {
    quint16 Opcode = 0;
    QByteArray Parameters;
    TDone Done;
  };

  void Command(quint16 opcode, const QByteArray& parameters, TDone done = {});
  void SendNextCommand();
  void Send(const QByteArray& packet);
  void ReadPackets();
  void HandlePacket(const QByteArray& packet);
  void HandleEvent(quint8 code, const QByteArray& parameters);
  void CommandDone(quint16 opcode, const QByteArray& returned);
  void HandleLeEvent(const QByteArray& parameters);
  void HandleAcl(const QByteArray& packet);
  void HandleL2cap(quint16 channel, const QByteArray& payload);
  void HandleAtt(const QByteArray& pdu);
  void SendL2cap(quint16 channel, const QByteArray& payload);
  void SendAclFragments();
  void Connected(int connection, const QString& central);
  void Disconnected(int connection);
  bool Begin();
  void SetUp();
  void Advertise(bool on, TDone done = {});
  void Readvertise();
  void ForwardNotification(const QString& service, const QString& characteristic,
                           const QByteArray& data);
  void DropLink();
  void EndLink();
  void DisconnectWhenSent();
  void SendDisconnect(int connection);
  void CloseChannel();
  void Fail(const QString& error);

  KX52xxSimGattServer& FServer;
  const QString FAdapter;
  std::optional<KX52xxSimAttServer> FAtt;  // made anew at each start: the name may change
  int FSocket = -1;
  std::unique_ptr<QSocketNotifier> FNotifier;
  QString FError;
  QList<TCommand> FCommands;  // the first is with the controller when FCommandSent
  bool FCommandSent = false;
  bool FStarted = false;
  int FConnection = -1;  // the link's handle
  QString FCentral;
  // How the link is ending, if it is (the server is unlinked at once either way): a fault loses
  // what was not sent yet; a restart (the host stopping, as a bootloader does once its image is
  // in) sends the answer being made and the notifications queued first.
  enum class TEnding { None, Fault, Restart };
  TEnding FEnding = TEnding::None;
  bool FDisconnectSent = false;
  QByteArray FIncoming;         // an L2CAP frame being reassembled
  QList<QByteArray> FOutgoing;  // ACL fragments the controller has no room for yet
  int FAclPackets = 1;          // ACL packets the controller buffers
  int FAclInFlight = 0;         // sent and not yet reported completed
  int FAclLength = 27;          // bytes of L2CAP in one ACL packet
  bool FInRequest = false;      // notifications wait for the answer being made
  QList<QByteArray> FHeldNotifications;
  int FReadvertiseMs = 0;
  QTimer FReadvertiseTimer;
  QTimer FRestartTimer;  // a restarting device's last words reach the central before the link ends
};
