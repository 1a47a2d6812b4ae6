// The console window as plain data: one member per control, under its own
// control name, with its caption or text, visibility, enabled state and
// position in twips (15 twips to a pixel). The program reads and writes only
// this model; the Qt window shows it and feeds the operator's edits back, and
// tests assert on it. Listeners hear of every change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uv {

enum class ControlKind { Window, Frame, Label, TextBox, Button, Image, Menu, MenuItem, Timer };
enum class FontRole { Default, Title, FieldLabel, Value };
enum class Align { Left, Centre, Right };

class ConsoleModel;
// One control as the console is built (kept where the console is built).
struct ControlRow;

// The program's version, as the window's caption gives it.
inline constexpr const char* kProgramVersion = "19 Sept 2002";

class Control {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  // Index within a control array, or -1 for a single control.
  int Index() const { return index_; }
  // "Command_RunOption(4)" for array members, the plain name otherwise.
  std::string FullName() const;
  ControlKind Kind() const { return kind_; }
  Control* Parent() const { return parent_; }

  // Caption of labels, buttons, frames and menus; text of text boxes.
  const std::string& Text() const { return text_; }
  const std::string& Caption() const { return text_; }
  bool Visible() const { return visible_; }
  bool Enabled() const { return enabled_; }
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Visible with every panel it sits in.
  bool Shown() const;
  // Shown and enabled with every panel it sits in: what an operator can use.
  bool Usable() const;

  void SetText(const std::string& text);
  void SetCaption(const std::string& text) { SetText(text); }
  void SetVisible(bool visible);
  void SetEnabled(bool enabled);
  void Move(int left, int top);
  void SetWidth(int width);
  void SetFocus();

  // Text typed by the operator into the box: stored without being echoed
  // back to the view it came from. Line breaks arrive as CR LF.
  void SetTextFromOperator(const std::string& text);

  // Appearance, fixed when the console is built.
  bool MultiLine() const { return multiLine_; }
  bool ReadOnly() const { return readOnly_; }
  bool VerticalScroll() const { return vscroll_; }
  bool ValueBox() const { return valueBox_; }
  Align Alignment() const { return align_; }
  FontRole Font() const { return font_; }

  // Timers only.
  int IntervalMilliseconds() const { return intervalMs_; }
  // Counts the times the timer was switched on, so a pump can tell a restart.
  uint64_t Generation() const { return generation_; }

 private:
  friend class ConsoleModel;
  void Changed(bool fromOperator);

  ConsoleModel* model_ = nullptr;
  std::string name_;
  int index_ = -1;
  ControlKind kind_ = ControlKind::Label;
  Control* parent_ = nullptr;
  std::string text_;
  bool visible_ = true;
  bool enabled_ = true;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool multiLine_ = false, readOnly_ = false, vscroll_ = false, valueBox_ = false;
  Align align_ = Align::Left;
  FontRole font_ = FontRole::Default;
  int intervalMs_ = 0;
  uint64_t generation_ = 0;
};

// A control array indexed First..Last, as the console's button arrays are.
template <int First, int Last>
class ControlArray {
 public:
  Control& operator()(int index);
  const Control& operator()(int index) const;
  static constexpr int kFirst = First;
  static constexpr int kLast = Last;

 private:
  std::array<Control, Last - First + 1> items_;
};

class ConsoleModel {
 public:
  ConsoleModel();
  ConsoleModel(const ConsoleModel&) = delete;
  ConsoleModel& operator=(const ConsoleModel&) = delete;

  // Every control in creation order, containers before their contents.
  const std::vector<Control*>& Controls() const { return controls_; }
  // Looks a control up by name and array index (-1 for single controls);
  // null when there is none.
  Control* Find(const std::string& name, int index = -1);
  const Control* Find(const std::string& name, int index = -1) const;
  // Accepts "Name" and "Name(3)".
  Control* FindByFullName(const std::string& fullName);
  const Control* FindByFullName(const std::string& fullName) const;

  Control* Focus() const { return focus_; }

  // fromOperator is true for the operator's own typing.
  using Listener = std::function<void(const Control&, bool fromOperator)>;
  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

  static constexpr int kClientWidth = 8655;
  static constexpr int kClientHeight = 10395;
  static constexpr int kWindowWidth = 8775;
  static constexpr int kWindowHeight = 10230;
  static constexpr const char* kCaption =
      " UV-Spectroradiometer Logging Program - Version: 19 Sept 2002";
  static constexpr const char* kSetWavelengthText =
      "This option is used to manually set the wavelength of the monochromators. The wavelength "
      "set is approached from below, so the errors and non-linearities are those of forward "
      "scans. Used to help determine various MODE parameters when setting up or tuning the "
      "monochromators or for carrying out cosine tests.";

  // The window itself: caption, and outer position and size in twips. The
  // client area is kClientWidth x kClientHeight.
  Control Console;

  Control Image_Logo;
  Control File;
  Control Exit;

  Control Command_StartProgram;
  Control Command_DisplayStatus;
  Control Text_RunReport;
  Control Text_PowerWait;
  Control Text_Info;

  Control Frame_TimeAngle;
  Control Label_TimeAngle;
  Control Label_TimeNext, Label_TimeCurrent, Label_TimeCenter;
  Control Text_TimeNext, Text_TimeCurrent, Text_TimeCenter;
  Control Label_AngleNext, Label_AngleSZA, Label_AngleAzim;
  Control Text_AngleNext, Text_AngleSZA, Text_AngleAzim;
  Control Text_LogReport;

  Control Frame_InitElects;
  Control Label_InitElects;
  Control Text_InitElects;

  Control Frame_Park;
  Control Label_Park;
  Control Text_ParkGrat1, Text_ParkGrat2;

  Control Frame_AnalogData;
  Control Label_SigVolts, Label_Wavelength, Label_Diode, Label_EHT, Label_Temperature, Label_SigStd;
  Control L_SigVolts, L_Wavelength, L_Diode, L_EHT, L_Temperature, L_SigStd;

  Control Frame_IntSeq;
  Control Label_IntSeq;
  Control Text_IntSeq;

  Control Frame_Status;
  Control Label_RingPointer, Label_IntEnable, Label_HwCounter, Label_IntCount, Label_IntOverlap,
      Label_MotorOut, Label_InputCount, Label_StatusByte, Label_Status24;
  Control L_RingPointer, L_IntEnable, L_HwCounter, L_IntCount, L_IntOverlap, L_MotorOut,
      L_InputCount, L_StatusByte, L_Status24;
  Control L_StatusLine;

  Control Frame_RunOption;
  Control Label_RunOption;
  ControlArray<1, 6> Command_RunOption;
  Control Frame_SepMin;
  Control Text_LabelSepMin;
  Control Text_SepMin;

  Control Frame_SourceOption;
  Control Label_Source, Label_SourceSolar, Label_SourceCal;
  ControlArray<1, 10> Command_Source;

  Control Frame_CalControl;
  Control Label_CalControl;
  Control Command_CalAuto, Command_CalManual;
  Control Text_ReadDVM;
  Control Label_CalRes, Text_CalResMv, Label_CalResID, Text_CalResID;
  Control Labe_CalDiodeVolts, Text_CalDiodeVolts;
  Control Label_CalLampVolts, Text_CalLampVolts, Label_CalLampID, Text_CalLampID;
  Control Label_CalUnitTemp, Text_CalUnitTemp, Label_CalUnitID, Text_CalUnitID;
  Control Label_CalPwrSupply, Label_CalPSID, Text_CalPowerSupplyID;
  Control Label2, Label_CalDVMID, Text_CalDvmID;
  Control Command_CalAccept;
  ControlArray<0, 1> Command_CalMenu;

  Control Frame_SetWaveLength;
  Control Label1, Label3;
  Control Label_SetWavelength, Text_Wavelength;
  Control Label_DeltaWGrat2, Text_DeltaWGrat2;
  Control Command_SetWavelength;

  Control Frame_FirstDark, Label_FirstDark, Text_FirstDark;
  Control Frame_SecondDark, Label_SecondDark, Text_SecondDark;
  Control Frame_RevStats, Label_RevStats, Text_RevStats;
  Control Frame_FwdStats, Label_FwdStats, Text_FwdStats;

  Control Timer200MS;
  Control Timer10MS;

 private:
  friend class Control;
  // Gives the control of the row its name, panel, position and appearance,
  // and adds it to the list in creation order.
  void Define(const ControlRow& row);
  void Notify(const Control& c, bool fromOperator);

  Control* Lookup(const std::string& name, int index) const;
  Control* LookupFullName(const std::string& fullName) const;

  std::vector<Control*> controls_;
  std::vector<Listener> listeners_;
  Control* focus_ = nullptr;
};

template <int First, int Last>
Control& ControlArray<First, Last>::operator()(int index) {
  return items_.at(static_cast<size_t>(index - First));
}

template <int First, int Last>
const Control& ControlArray<First, Last>::operator()(int index) const {
  return items_.at(static_cast<size_t>(index - First));
}

}  // namespace uv
