#pragma once
#include <QMessageBox>
#include <QWidget>

#include "KX52xx.SecureDFU.h"

class QLabel;
class QProgressBar;
class QTimer;
class TKX52xxDeviceData;
struct TDFUInfo;

// The firmware page tabFirmware: once the device has switched into its firmware update mode and
// the user has restarted it into its bootloader, writes the downloaded package into it and
// shows the progress; at the end the window returns to the connection page.
class TFirmwarePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int StartDelayMs = 200;
  static constexpr int ProgressRange = 10000;

  // AConnecting: the connection page, where every transfer ends.
  TFirmwarePage(TKX52xxDeviceData& ADevData, TDFUInfo& ADFUInfo, QWidget* AConnecting,
                QWidget* parent);
  ~TFirmwarePage() override;

  // The device's answer to the firmware-mode request (answer 242 from a local link).
  void DFUModeAnswered();
  // The connection page goes on here instead of searching: a confirmed restart with its package.
  bool FlashPending() const;
  // The entry step of the page.
  void Enter();
  // The transfer (the tick of tmrFirmwareUpdate).
  void RunFirmwareUpdate();
  bool IsRunning() const { return FRunning; }

  // The transfer's events.
  void Progress(double APercents);
  void StateChanged(TDFUState AState, const QString& AMessage);

  QLabel* Status() const { return FStatus; }
  QProgressBar* ProgressBar() const { return FProgress; }
  QTimer* tmrFirmwareUpdate() const { return FtmrFirmwareUpdate; }

 private:
  void RestartAnswered(bool AOk);
  // The transfer steps in order; true when every step succeeded.
  bool Transfer(TSecureDFU& ADfu, const TDFUInfo& AInfo);
  // The end of a transfer (done or failed): the dialog, the update state cleared, the connection
  // page.
  void Finish(const QString& AMessage, QMessageBox::Icon AIcon);

  TKX52xxDeviceData& FDevData;
  TDFUInfo& FDFUInfo;
  QWidget* FConnecting;
  QLabel* FStatus = nullptr;
  QProgressBar* FProgress = nullptr;
  QTimer* FtmrFirmwareUpdate = nullptr;
  bool FRestartAsked = false;  // the restart dialog is open
  bool FRunning = false;
  bool FEnded = false;  // the running transfer reached its end state
};
