#include "Unit1.h"

#include "numbers.h"
#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/screen_connection.h"
#include "screenshot.h"
#include "series_stop.h"

using namespace platform;

TForm1* Form1 = nullptr;
std::string FileNameMask;

namespace {

// How long the desktop is given to repaint what the hidden window covered,
// after the window system has carried out the hiding and before the copy,
// where the window system cannot tell when the screen holds nothing of the
// window any more: a moment for "Get NOW!", longer for a series' shot.
constexpr int kRepaintWaitForGetNow = 30;   // ms
constexpr int kRepaintWaitForSeries = 100;  // ms

TLabel* MakeLabel(TLabel* label, int left, int top, int width, const std::string& caption,
                  bool visible) {
  label->SetBounds(left, top, width, 13);
  label->SetCaption(caption);
  label->SetVisible(visible);
  return label;
}

}  // namespace

TForm1::TForm1() {
  CreateControls();
  FileNameMask = LabelFileName->Caption();
  RadioButton2Click(this);
  SetShotNameFormats();
}

// The window as designed, control by control in creation order (which is
// also the order frames and labels are drawn in).
void TForm1::CreateControls() {
  SetCaption("Kaplo");
  SetPosition(205, 119);
  SetClientSize(361, 196);
  SetFont("MS Sans Serif", 11);
  SetIcon(":/kaplo.png");

  Bevel2 = Own(new TBevel(this, "Bevel2"));
  Bevel2->SetBounds(205, 10, 146, 76);
  Bevel1 = Own(new TBevel(this, "Bevel1"));
  Bevel1->SetBounds(10, 10, 186, 76);
  Label1 = MakeLabel(Own(new TLabel(this, "Label1")), 20, 24, 17, "Get", true);
  Label2 = MakeLabel(Own(new TLabel(this, "Label2")), 138, 57, 43, "seconds.", true);
  Label3 = MakeLabel(Own(new TLabel(this, "Label3")), 103, 24, 69, "screen-shoots,", true);
  Label4 = MakeLabel(Own(new TLabel(this, "Label4")), 20, 57, 41, "one evry", true);
  LabelFileName =
      MakeLabel(Own(new TLabel(this, "LabelFileName")), 213, 20, 110, "C:\\yyyymmdd_hhmmss.", true);
  Label6 = MakeLabel(Own(new TLabel(this, "Label6")), 102, 125, 88, "th screen-shoot at:", false);
  LabelTime = Own(new TLabel(this, "LabelTime"));
  LabelTime->SetBold(true);
  MakeLabel(LabelTime, 196, 125, 15, "55", false);
  Label8 = MakeLabel(Own(new TLabel(this, "Label8")), 246, 125, 43, "seconds.", false);
  LabelCount = Own(new TLabel(this, "LabelCount"));
  LabelCount->SetBold(true);
  LabelCount->SetAlignment(TAlignment::taRightJustify);
  MakeLabel(LabelCount, 81, 125, 15, "55", false);
  Bevel3 = Own(new TBevel(this, "Bevel3"));
  Bevel3->SetBounds(60, 121, 241, 21);
  Bevel3->SetVisible(false);
  Label7 = MakeLabel(Own(new TLabel(this, "Label7")), 305, 62, 36, "(quality)", true);
  // The system's font is wider than the one these places were made for: the
  // status line and the file name keep apart and inside their frames.
  SetLine({LabelCount, Label6, LabelTime, Label8}, Bevel3);
  SetLine({LabelFileName}, Bevel2);

  ButtonStart = Own(new TButton(this, "ButtonStart"));
  ButtonStart->SetBounds(165, 153, 81, 25);
  ButtonStart->SetCaption("Start");
  ButtonStart->SetDefault(true);
  ButtonStart->SetTabOrder(2);
  ButtonStart->OnClick = [this](TObject* sender) { ButtonStartClick(sender); };

  EditTime = Own(new TEdit(this, "EditTime"));
  EditTime->SetBounds(68, 53, 63, 21);
  EditTime->SetText("5");
  EditTime->SetTabOrder(0);

  EditCount = Own(new TEdit(this, "EditCount"));
  EditCount->SetBounds(48, 20, 46, 21);
  EditCount->SetText("1");
  EditCount->SetTabOrder(1);

  ButtonStop = Own(new TButton(this, "ButtonStop"));
  ButtonStop->SetBounds(255, 153, 81, 25);
  ButtonStop->SetCaption("Stop");
  ButtonStop->SetEnabled(false);
  ButtonStop->SetDefault(true);
  ButtonStop->SetCancel(true);
  ButtonStop->SetTabOrder(3);
  ButtonStop->OnClick = [this](TObject* sender) { ButtonStopClick(sender); };

  CheckBoxHide = Own(new TCheckBox(this, "CheckBoxHide"));
  CheckBoxHide->SetBounds(10, 95, 261, 17);
  CheckBoxHide->SetCaption("Hide this window during taking the screen-shot");
  CheckBoxHide->SetChecked(true);
  CheckBoxHide->SetTabOrder(4);

  RadioButton1 = Own(new TRadioButton(this, "RadioButton1"));
  RadioButton1->SetBounds(215, 60, 48, 17);
  RadioButton1->SetCaption("jpeg");
  RadioButton1->SetTabOrder(5);

  RadioButton2 = Own(new TRadioButton(this, "RadioButton2"));
  RadioButton2->SetBounds(215, 40, 48, 17);
  RadioButton2->SetCaption("bmp");
  RadioButton2->SetChecked(true);
  RadioButton2->SetTabOrder(6);
  // Handlers are hooked up once the designed state stands, as a loaded form's are.
  RadioButton1->OnClick = [this](TObject* sender) { RadioButton1Click(sender); };
  RadioButton2->OnClick = [this](TObject* sender) { RadioButton2Click(sender); };

  EditJpegQuality = Own(new TEdit(this, "EditJpegQuality"));
  EditJpegQuality->SetBounds(265, 58, 36, 21);
  EditJpegQuality->SetText("90");
  EditJpegQuality->SetTabOrder(7);

  Button1 = Own(new TButton(this, "Button1"));
  Button1->SetBounds(25, 153, 60, 25);
  Button1->SetCaption("&Get NOW!");
  Button1->SetTabOrder(8);
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

  // What a screen reader says of the window: each field named by the label
  // before it, the two frames as the groups they frame, and the status line
  // as one text.
  SetLabelFor(Label1, EditCount);
  SetLabelFor(Label4, EditTime);
  SetLabelFor(Label7, EditJpegQuality);
  SetGroup(Bevel1, "Series", {Label1, EditCount, Label3, Label4, EditTime, Label2});
  SetGroup(Bevel2, "File", {LabelFileName, RadioButton2, RadioButton1, EditJpegQuality, Label7});
  ReadLineAsOne(Bevel3);

  Timer1 = Own(new TTimer());
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
}

void TForm1::RadioButton1Click(TObject*) {
  EditJpegQuality->SetEnabled(RadioButton1->Checked());
  LabelFileName->SetCaption(FileNameMask + "jpeg");
}

void TForm1::RadioButton2Click(TObject*) {
  EditJpegQuality->SetEnabled(RadioButton1->Checked());
  LabelFileName->SetCaption(FileNameMask + "bmp");
}

void TForm1::TakeScreenShot() {
  ::TakeScreenShot(RadioButton2->Checked(), EditJpegQuality->Text());
}

void TForm1::ShowAfterShot() {
  if (!Visible()) ShowAndBringToFront();
}

void TForm1::ShootWithTheWindowHidden(int repaintWait) {
  const bool hide = CheckBoxHide->Checked();
  try {
    if (hide) {
      Hide();
      // Raises where the desktop cannot be seen to have taken the window off.
      const bool seenGone = FlushWindowSystem();
      WindowLeftScreen();
      if (!seenGone) Sleep(repaintWait);
    }
    TakeScreenShot();
  } catch (...) {
    // The report must not leave the user without the window.
    ShowAfterShot();
    throw;
  }
  if (hide) ShowAndBringToFront();
}

void TForm1::Button1Click(TObject*) { ShootWithTheWindowHidden(kRepaintWaitForGetNow); }

void TForm1::SetRunning(bool running) {
  EditCount->SetEnabled(!running);
  EditTime->SetEnabled(!running);
  ButtonStart->SetEnabled(!running);
  ButtonStop->SetEnabled(running);
  if (running) {
    // A desktop that streams the screen may ask the user first. Meanwhile
    // the window answers and shows the series begun, with Stop (and Esc) to
    // call it off; a refusal, or Stop, leaves it idle.
    try {
      HoldScreenForSeries([this](const std::string& why) { ScreenLost(why); });
    } catch (...) {
      SetRunning(false);
      throw;
    }
  }
  Timer1->SetEnabled(running);
  LabelTime->SetCaption(EditTime->Text());
  LabelCount->SetCaption("1");
  Label6->SetVisible(running);
  Label8->SetVisible(running);
  LabelTime->SetVisible(running);
  LabelCount->SetVisible(running);
  Bevel3->SetVisible(running);
  if (!running) ReleaseScreenAfterSeries();
}

int32_t TForm1::ShotsTaken() const { return TextToInt(LabelCount->Caption(), 1) - 1; }

void TForm1::ScreenLost(const std::string& why) {
  const int32_t taken = ShotsTaken();
  SetRunning(false);
  ShowAfterShot();
  throw SeriesStopped(EOutOfResources(why), taken);
}

void TForm1::ButtonStartClick(TObject*) { SetRunning(true); }

void TForm1::ButtonStopClick(TObject*) {
  SetRunning(false);
  EditTime->SetFocus();
}

void TForm1::Timer1Timer(TObject*) {
  const int32_t countdown = TextToInt(LabelTime->Caption(), 5);
  if (countdown > 1) {
    LabelTime->SetCaption(IntToText(countdown - 1));
    return;
  }
  try {
    ShootWithTheWindowHidden(kRepaintWaitForSeries);
  } catch (const EAbort&) {
    SetRunning(false);
    throw;
  } catch (const Exception& failure) {
    // A failed shot ends the series: one report, which says so and after
    // how many shots, no further tick behind it, and the window back for
    // the user.
    const int32_t taken = ShotsTaken();
    SetRunning(false);
    throw SeriesStopped(failure, taken);
  } catch (...) {
    SetRunning(false);
    throw;
  }
  LabelTime->SetCaption(EditTime->Text());
  const int32_t shot = TextToInt(LabelCount->Caption(), 1);
  // Wraps round as 32-bit arithmetic does rather than overflowing.
  LabelCount->SetCaption(IntToText(static_cast<int32_t>(static_cast<uint32_t>(shot) + 1u)));
  if (shot >= TextToInt(EditCount->Text(), 1)) SetRunning(false);
}
