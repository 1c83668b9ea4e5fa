// Kaplo's window: the series settings, the format choice, the hide box, the
// status line of a running series, and the three buttons.
#pragma once

#include <cstdint>
#include <string>

#include "platform/form.h"
#include "platform/timer.h"

using platform::TObject;

class TForm1 : public platform::TForm {
 public:
  TForm1();

  platform::TBevel* Bevel2;
  platform::TBevel* Bevel1;
  platform::TLabel* Label1;
  platform::TLabel* Label2;
  platform::TLabel* Label3;
  platform::TLabel* Label4;
  platform::TLabel* LabelFileName;
  platform::TLabel* Label6;
  platform::TLabel* LabelTime;
  platform::TLabel* Label8;
  platform::TLabel* LabelCount;
  platform::TBevel* Bevel3;
  platform::TLabel* Label7;
  platform::TButton* ButtonStart;
  platform::TEdit* EditTime;
  platform::TEdit* EditCount;
  platform::TButton* ButtonStop;
  platform::TCheckBox* CheckBoxHide;
  platform::TRadioButton* RadioButton1;
  platform::TRadioButton* RadioButton2;
  platform::TEdit* EditJpegQuality;
  platform::TButton* Button1;
  platform::TTimer* Timer1;

  void ButtonStartClick(TObject* Sender);
  void ButtonStopClick(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void RadioButton1Click(TObject* Sender);
  void RadioButton2Click(TObject* Sender);
  void Button1Click(TObject* Sender);

  // Idle (false) or running a series (true).
  void SetRunning(bool running);
  // One shot in the format and quality the window shows now.
  void TakeScreenShot();

 private:
  void CreateControls();
  // One shot, the window hidden round it when the box says so, the desktop
  // given `repaintWait` ms to repaint before the copy; the window comes back
  // after the shot, also after a failed one.
  void ShootWithTheWindowHidden(int repaintWait);
  // The window comes back after a shot, also after a failed one.
  void ShowAfterShot();
  // The shots the running series has taken so far.
  int32_t ShotsTaken() const;
  // The desktop took back the screen held for the series: it stops, said.
  void ScreenLost(const std::string& why);
};

extern TForm1* Form1;
// The file-name preview as designed, before the extension.
extern std::string FileNameMask;
