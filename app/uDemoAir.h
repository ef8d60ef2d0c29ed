#pragma once
#include <QString>
#include <QTemporaryDir>
#include <memory>

class KX52xxSimBleSession;

// The demonstration device over Bluetooth LE: an air inside this process, hosting the
// simulated device as a peripheral, on a local socket in a private folder. The simulated
// radio then reaches it as it would reach `kx52xx-sim --ble`.
class TDemoAir {
 public:
  TDemoAir();
  ~TDemoAir();
  TDemoAir(const TDemoAir&) = delete;
  TDemoAir& operator=(const TDemoAir&) = delete;

  // AModel: KX5210, KX5211 or KX5220. False with ErrorString when the air cannot listen.
  bool Start(const QString& AModel);
  QString SocketPath() const;
  // The discovery key of the device over Bluetooth LE: its address.
  QString Key() const;
  QString ErrorString() const { return FError; }
  KX52xxSimBleSession* Session() const { return FSession.get(); }

 private:
  QTemporaryDir FFolder;
  std::unique_ptr<KX52xxSimBleSession> FSession;
  QString FError;
};
