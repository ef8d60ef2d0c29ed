/*
 * A line-based JSON peer on a local socket in its own temporary folder. It accepts a connection,
 * splits incoming bytes at newlines, parses each line into an object and stores it in Received.
 * While AutoHello is set, it answers hello and power itself. Tests reply with Send, SendLine or
 * SendRaw, find requests with Of and AwaitOp, and cut the peer with Drop. Nothing arrives unless
 * an event loop runs.
 */
#pragma once
// A scripted air: the test decides every line it sends, so the simulated radio is checked
// against the protocol and not only against our own air.
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <vector>

#include "TestWait.h"

class TScriptedAir {
 public:
  TScriptedAir() {
    FServer.listen(FDir.filePath(QStringLiteral("air")));
    QObject::connect(&FServer, &QLocalServer::newConnection, [this] {
      // Each new connection replaces FPeer, so only the latest peer is written to.
      FPeer = FServer.nextPendingConnection();
      QObject::connect(FPeer, &QLocalSocket::readyRead, [this] {
        FInput += FPeer->readAll();
        qsizetype end = 0;
        // A partial line stays in FInput until its newline arrives. A line that is not valid JSON
        // or not an object is stored as an empty object.
        while ((end = FInput.indexOf('\n')) >= 0) {
          const QJsonObject message = QJsonDocument::fromJson(FInput.left(end)).object();
          FInput.remove(0, end + 1);
          Received.push_back(message);
          if (AutoHello && message.value("op").toString() == QLatin1String("hello"))
            Send({{"op", "hello"}, {"version", 1}, {"powered", Powered}});
          if (AutoHello && message.value("op").toString() == QLatin1String("power")) {
            // Powered follows the last power request, so later hello answers report it.
            Powered = message.value("on").toBool();
            Send({{"op", "power"}, {"on", Powered}});
          }
        }
      });
    });
  }
  QString Path() const { return FServer.fullServerName(); }
  void SendLine(const QByteArray& ALine) {
    // Lines sent before any client connects are dropped.
    if (!FPeer) return;
    FPeer->write(ALine + '\n');
    FPeer->flush();
  }
  // No newline is added, so a test can split one line across writes.
  void SendRaw(const QByteArray& ABytes) {
    if (!FPeer) return;
    FPeer->write(ABytes);
    FPeer->flush();
  }
  void Send(const QJsonObject& AMessage) {
    SendLine(QJsonDocument(AMessage).toJson(QJsonDocument::Compact));
  }
  std::vector<QJsonObject> Of(const QString& AOp) const {
    std::vector<QJsonObject> found;
    for (const QJsonObject& message : Received)
      if (message.value("op").toString() == AOp) found.push_back(message);
    return found;
  }
  // ACount counts every message of the op since the start, not only new ones.
  bool AwaitOp(const QString& AOp, size_t ACount = 1) {
    return WaitUntil([&] { return Of(AOp).size() >= ACount; });
  }
  void Drop() {
    if (FPeer) FPeer->abort();
  }

  bool AutoHello = true;
  bool Powered = true;
  std::vector<QJsonObject> Received;

 private:
  QTemporaryDir FDir;
  QLocalServer FServer;
  QLocalSocket* FPeer = nullptr;
  QByteArray FInput;
};
