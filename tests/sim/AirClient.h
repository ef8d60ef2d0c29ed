#pragma once
// A scripted central for the air: it writes protocol lines by hand and collects what the air
// sends, so the air is checked against the protocol text rather than against our own client.
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QStringList>
#include <functional>
#include <vector>

#include "TestWait.h"

class TAirClient {
 public:
  explicit TAirClient(const QString& APath) {
    FSocket.connectToServer(APath);
    FSocket.waitForConnected(2000);
    QObject::connect(&FSocket, &QLocalSocket::readyRead, [this] {
      FInput += FSocket.readAll();
      qsizetype end = 0;
      while ((end = FInput.indexOf('\n')) >= 0) {
        Lines.push_back(FInput.left(end));
        FInput.remove(0, end + 1);
      }
    });
  }
  bool IsConnected() const { return FSocket.state() == QLocalSocket::ConnectedState; }
  void SendLine(const QByteArray& ALine) {
    FSocket.write(ALine + '\n');
    FSocket.flush();
  }
  void Send(const QJsonObject& AMessage) {
    SendLine(QJsonDocument(AMessage).toJson(QJsonDocument::Compact));
  }
  std::vector<QJsonObject> Messages(const QString& AOp) const {
    std::vector<QJsonObject> found;
    for (const QByteArray& line : Lines) {
      const QJsonObject message = QJsonDocument::fromJson(line).object();
      if (message.value(QLatin1String("op")).toString() == AOp) found.push_back(message);
    }
    return found;
  }
  // Waits for the count-th message of this op (1 = the first) and returns it.
  QJsonObject Await(const QString& AOp, size_t ACount = 1, int ATimeoutMs = 5000) {
    WaitUntil([&] { return Messages(AOp).size() >= ACount; }, ATimeoutMs);
    const auto found = Messages(AOp);
    return found.size() >= ACount ? found[ACount - 1] : QJsonObject();
  }
  // Every line arrived so far is one JSON object ending in a line feed.
  bool AllLinesAreObjects() const {
    for (const QByteArray& line : Lines)
      if (!QJsonDocument::fromJson(line).isObject()) return false;
    return true;
  }
  QList<QByteArray> Lines;

 private:
  QLocalSocket FSocket;
  QByteArray FInput;
};

inline QJsonObject Msg(std::initializer_list<QPair<QString, QJsonValue>> AMembers) {
  QJsonObject object;
  for (const auto& member : AMembers) object.insert(member.first, member.second);
  return object;
}
