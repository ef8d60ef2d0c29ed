#pragma once
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class TBorderFrame;
class TBusyIndicator;
class TClickLabel;
class TDeviceInfoPanel;
class TKX52xxDeviceData;
struct TDFUInfo;

// The firmware update page tabDevAppSettings_FirmwareUpdate of the settings: asks the release
// server for a newer release of the connected device's type, shows it with its notes and, once
// the user confirms, downloads the package and asks the device to switch into its firmware
// update mode. The device's answer is the firmware page's business.
class TFirmwareUpdatePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr QRgb CheckingFrameColor = 0xFF32CD32;
  static constexpr QRgb NewerFrameColor = 0xFFFF0000;
  static constexpr int FrameWidth = 2;

  // AInfo shows the device's type and firmware revision.
  TFirmwareUpdatePage(const TDeviceInfoPanel& AInfo, QWidget* parent);

  // The window's device model and update state; set once, before the page is entered.
  void SetContext(TKX52xxDeviceData* ADevData, TDFUInfo* ADFUInfo);
  // The entry step: the release check.
  void Enter();
  void CheckFirmwareUpdate();

  QLabel* Info() const;
  QLabel* ReleaseNotes() const;
  QToolButton* UpdateButton() const { return FUpdate; }
  QToolButton* CancelButton() const { return FCancel; }
  TBorderFrame* Frame() const { return FFrame; }

  // Back to the settings' main list (Cancel, or a tap on the release notes).
  std::function<void()> OnBack;

 private:
  QWidget* MakeButtons();
  void ShowInfo(const QString& AText, QRgb AFrameColor);
  void ShowReleaseNotes(const QString& ANotes);
  // The check itself; false when no newer release is offered.
  bool FindNewerRelease(int& AMajor, int& AMinor, QString& ANotes);
  bool IsNewerThanInstalled(int AMajor, int AMinor) const;
  void UpdateClicked();
  void UpdateConfirmed();

  const TDeviceInfoPanel& FDeviceInfo;
  TKX52xxDeviceData* FDevData = nullptr;
  TDFUInfo* FDFUInfo = nullptr;
  TBorderFrame* FFrame = nullptr;
  QLabel* FInfo = nullptr;
  TClickLabel* FNotes = nullptr;
  QToolButton* FCancel = nullptr;
  QToolButton* FUpdate = nullptr;
  TBusyIndicator* FBusy = nullptr;
};
