#include "console/ConsoleModel.h"

#include <string>

namespace uv {

std::string Control::FullName() const {
  if (index_ < 0) return name_;
  return name_ + "(" + std::to_string(index_) + ")";
}

bool Control::Shown() const {
  for (const Control* c = this; c != nullptr; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

bool Control::Usable() const {
  for (const Control* c = this; c != nullptr; c = c->parent_) {
    if (!c->visible_ || !c->enabled_) return false;
  }
  return true;
}

void Control::Changed(bool fromOperator) {
  if (model_ != nullptr) model_->Notify(*this, fromOperator);
}

void Control::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Changed(false);
}

void Control::SetTextFromOperator(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Changed(true);
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed(false);
}

void Control::SetEnabled(bool enabled) {
  if (kind_ == ControlKind::Timer && enabled && !enabled_) ++generation_;
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed(false);
}

void Control::Move(int left, int top) {
  if (left_ == left && top_ == top) return;
  left_ = left;
  top_ = top;
  Changed(false);
}

void Control::SetWidth(int width) {
  if (width_ == width) return;
  width_ = width;
  Changed(false);
}

void Control::SetFocus() {
  if (model_ == nullptr) return;
  model_->focus_ = this;
  Changed(false);
}

Control* ConsoleModel::Find(const std::string& name, int index) {
  for (Control* c : controls_) {
    if (c->name_ == name && c->index_ == index) return c;
  }
  return nullptr;
}

const Control* ConsoleModel::Find(const std::string& name, int index) const {
  return const_cast<ConsoleModel*>(this)->Find(name, index);
}

Control* ConsoleModel::FindByFullName(const std::string& fullName) {
  const auto open = fullName.find('(');
  if (open == std::string::npos || fullName.back() != ')') return Find(fullName);
  const std::string digits = fullName.substr(open + 1, fullName.size() - open - 2);
  if (digits.empty() || digits.size() > 3) return nullptr;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return nullptr;
  }
  return Find(fullName.substr(0, open), std::stoi(digits));
}

const Control* ConsoleModel::FindByFullName(const std::string& fullName) const {
  return const_cast<ConsoleModel*>(this)->FindByFullName(fullName);
}

void ConsoleModel::Notify(const Control& c, bool fromOperator) {
  for (auto& listener : listeners_) listener(c, fromOperator);
}

Control& ConsoleModel::Define(Control& c, const std::string& name, int index, const Layout& s) {
  c.model_ = this;
  c.name_ = name;
  c.index_ = index;
  c.kind_ = s.kind;
  c.parent_ = s.parent;
  c.left_ = s.left;
  c.top_ = s.top;
  c.width_ = s.width;
  c.height_ = s.height;
  c.text_ = s.text;
  c.visible_ = s.visible;
  c.font_ = s.font;
  c.align_ = s.align;
  c.multiLine_ = s.multiLine;
  c.valueBox_ = s.valueBox;
  controls_.push_back(&c);
  return c;
}

ConsoleModel::ConsoleModel() {
  using K = ControlKind;
  using F = FontRole;
  using A = Align;
  Control* w = &Console;

  Define(Console, "Console", {K::Window, nullptr, 0, 0, kWindowWidth, kWindowHeight, kCaption});
  Define(File, "File", {K::Menu, w, 0, 0, 0, 0, "&File"});
  Define(Exit, "Exit", {K::MenuItem, &File, 0, 0, 0, 0, "E&xit"});
  Define(Image_Logo, "Image_Logo", {K::Image, w, 840, 0, 3750, 660, ""});

  // Panels come before the window-level boxes and buttons that overlap them,
  // so those stay on top and usable.
  // --- Time and angle panel (top band) ---
  Control* ta =
      &Define(Frame_TimeAngle, "Frame_TimeAngle", {K::Frame, w, 120, 720, 8415, 1935, "", false});
  Define(Label_TimeAngle, "Label_TimeAngle",
         {K::Label, ta, 120, 90, 8175, 285, "", true, F::Title, A::Centre});
  const int labelLeft = 120, labelWidth = 1800, boxLeft = 1920, boxWidth = 2400;
  const int angleLabelLeft = 4440, angleLabelWidth = 2400, angleBoxLeft = 6900,
            angleBoxWidth = 1395;
  const int rowTop[3] = {480, 840, 1200};
  Define(Label_TimeNext, "Label_TimeNext",
         {K::Label, ta, labelLeft, rowTop[0] + 30, labelWidth, 255, "", true, F::FieldLabel});
  Define(Text_TimeNext, "Text_TimeNext",
         {K::TextBox, ta, boxLeft, rowTop[0], boxWidth, 315, "", true, F::Value, A::Centre, false,
          true});
  Define(Label_TimeCurrent, "Label_TimeCurrent",
         {K::Label, ta, labelLeft, rowTop[1] + 30, labelWidth, 255, "", true, F::FieldLabel});
  Define(Text_TimeCurrent, "Text_TimeCurrent",
         {K::TextBox, ta, boxLeft, rowTop[1], boxWidth, 315, "", true, F::Value, A::Centre, false,
          true});
  Define(Label_TimeCenter, "Label_TimeCenter",
         {K::Label, ta, labelLeft, rowTop[2] + 30, labelWidth, 255, "", true, F::FieldLabel});
  Define(Text_TimeCenter, "Text_TimeCenter",
         {K::TextBox, ta, boxLeft, rowTop[2], boxWidth, 315, "", true, F::Value, A::Centre, false,
          true});
  Define(Label_AngleNext, "Label_AngleNext",
         {K::Label, ta, angleLabelLeft, rowTop[0] + 30, angleLabelWidth, 255, "", true,
          F::FieldLabel});
  Define(Text_AngleNext, "Text_AngleNext",
         {K::TextBox, ta, angleBoxLeft, rowTop[0], angleBoxWidth, 315, "", true, F::Value,
          A::Centre, false, true});
  Define(Label_AngleSZA, "Label_AngleSZA",
         {K::Label, ta, angleLabelLeft, rowTop[1] + 30, angleLabelWidth, 255, "", true,
          F::FieldLabel});
  Define(Text_AngleSZA, "Text_AngleSZA",
         {K::TextBox, ta, angleBoxLeft, rowTop[1], angleBoxWidth, 315, "", true, F::Value,
          A::Centre, false, true});
  Define(Label_AngleAzim, "Label_AngleAzim",
         {K::Label, ta, angleLabelLeft, rowTop[2] + 30, angleLabelWidth, 255, "", true,
          F::FieldLabel});
  Define(Text_AngleAzim, "Text_AngleAzim",
         {K::TextBox, ta, angleBoxLeft, rowTop[2], angleBoxWidth, 315, "", true, F::Value,
          A::Centre, false, true});
  Define(Text_LogReport, "Text_LogReport",
         {K::TextBox, ta, 120, 1560, 8175, 315, "", true, F::Value, A::Centre, false, true});

  // --- Start-up panels (top band) ---
  Control* ie =
      &Define(Frame_InitElects, "Frame_InitElects", {K::Frame, w, 120, 720, 8415, 855, "", false});
  Define(Label_InitElects, "Label_InitElects",
         {K::Label, ie, 120, 90, 8175, 255, "Initialising Electronics"});
  Define(Text_InitElects, "Text_InitElects",
         {K::TextBox, ie, 120, 420, 8175, 315, "", true, F::Default, A::Left, false, true});

  Control* pk = &Define(Frame_Park, "Frame_Park", {K::Frame, w, 120, 1560, 8415, 855, "", false});
  Define(Label_Park, "Label_Park", {K::Label, pk, 120, 60, 8175, 255, "Parking Gratings"});
  Define(Text_ParkGrat1, "Text_ParkGrat1",
         {K::TextBox, pk, 120, 300, 8175, 255, "", true, F::Default, A::Left, false, true});
  Define(Text_ParkGrat2, "Text_ParkGrat2",
         {K::TextBox, pk, 120, 570, 8175, 255, "", true, F::Default, A::Left, false, true});

  // --- Analog data (left column) ---
  Control* ad = &Define(Frame_AnalogData, "Frame_AnalogData",
                        {K::Frame, w, 120, 2760, 2535, 1815, "", false});
  struct Row {
    Control* name;
    const char* nameId;
    const char* caption;
    Control* value;
    const char* valueId;
  };
  const Row analog[] = {
      {&Label_SigVolts, "Label_SigVolts", "Signal Volts", &L_SigVolts, "L_SigVolts"},
      {&Label_Wavelength, "Label_Wavelength", "Wavelength", &L_Wavelength, "L_Wavelength"},
      {&Label_Diode, "Label_Diode", "Diode mv", &L_Diode, "L_Diode"},
      {&Label_EHT, "Label_EHT", "EHT Volts", &L_EHT, "L_EHT"},
      {&Label_Temperature, "Label_Temperature", "Temperature", &L_Temperature, "L_Temperature"},
      {&Label_SigStd, "Label_SigStd", "Signal Stdev", &L_SigStd, "L_SigStd"},
  };
  int y = 150;
  for (const Row& r : analog) {
    Define(*r.name, r.nameId,
           {K::Label, ad, 120, y + 15, 1095, 255, r.caption, true, F::FieldLabel});
    Define(*r.value, r.valueId,
           {K::Label, ad, 1260, y, 1155, 270, "", true, F::Value, A::Right, false, true});
    y += 270;
  }

  Control* is =
      &Define(Frame_IntSeq, "Frame_IntSeq", {K::Frame, w, 120, 4560, 2535, 1815, "", false});
  Define(Label_IntSeq, "Label_IntSeq", {K::Label, is, 120, 90, 2295, 480, "", true, F::Title});
  Define(Text_IntSeq, "Text_IntSeq",
         {K::TextBox, is, 120, 630, 2295, 1065, "", true, F::Value, A::Left, true, true});

  // --- Run option panel (centre area) ---
  Control* ro =
      &Define(Frame_RunOption, "Frame_RunOption", {K::Frame, w, 2760, 2760, 5775, 1455, "", false});
  Define(
      Label_RunOption, "Label_RunOption",
      {K::Label, ro, 120, 90, 5535, 285, "Select Run Criteria Option", true, F::Title, A::Centre});
  const char* runCaptions[] = {"SZA + Midday", "Time Only",    "Immed",
                               "SZA Only",     "Timed Series", "  Set WaveL"};
  for (int i = 1; i <= 6; ++i) {
    Define(Command_RunOption(i), "Command_RunOption", i,
           {K::Button, ro, 120 + (i - 1) * 930, 420, 870, 495, runCaptions[i - 1], true, F::Title});
  }
  Control* sm =
      &Define(Frame_SepMin, "Frame_SepMin", {K::Frame, ro, 120, 990, 2775, 405, "", false});
  Define(Text_LabelSepMin, "Text_LabelSepMin",
         {K::TextBox, sm, 60, 45, 1275, 315, "Mins Apart=", true, F::FieldLabel, A::Right, false,
          true});
  Define(Text_SepMin, "Text_SepMin",
         {K::TextBox, sm, 1395, 45, 1275, 315, "", true, F::Value, A::Left, false, true});

  // --- Source panel (centre area, below the run options) ---
  Control* so = &Define(Frame_SourceOption, "Frame_SourceOption",
                        {K::Frame, w, 2760, 4200, 5775, 2175, "", false});
  Define(Label_Source, "Label_Source",
         {K::Label, so, 120, 90, 5535, 285, "Select Light Source", true, F::Title, A::Centre});
  Define(Label_SourceSolar, "Label_SourceSolar",
         {K::Label, so, 120, 390, 5535, 240, "Solar", true, F::FieldLabel, A::Centre});
  Define(Label_SourceCal, "Label_SourceCal",
         {K::Label, so, 120, 1050, 5535, 240, "Calibration", true, F::FieldLabel, A::Centre});
  const char* sourceCaptions[] = {"Sun + Sky",    "Sky",         "Sun",          "Moon",
                                  "Hg",           "White: FEL",  "White: C.Cur", "Dark",
                                  "Experimental", "White: C.Int"};
  // Row 1: 1 2 3 4; row 2: 8 5 9; row 3: 10 7 6.
  const int solarRow[] = {1, 2, 3, 4};
  const int calRow1[] = {8, 5, 9};
  const int calRow2[] = {10, 7, 6};
  for (int col = 0; col < 4; ++col) {
    const int i = solarRow[col];
    Define(
        Command_Source(i), "Command_Source", i,
        {K::Button, so, 120 + col * 1395, 630, 1335, 375, sourceCaptions[i - 1], true, F::Title});
  }
  for (int col = 0; col < 3; ++col) {
    const int a = calRow1[col];
    const int b = calRow2[col];
    Define(
        Command_Source(a), "Command_Source", a,
        {K::Button, so, 120 + col * 1860, 1290, 1800, 375, sourceCaptions[a - 1], true, F::Title});
    Define(
        Command_Source(b), "Command_Source", b,
        {K::Button, so, 120 + col * 1860, 1710, 1800, 375, sourceCaptions[b - 1], true, F::Title});
  }

  // --- Calibration entry (centre area) ---
  Control* cc = &Define(Frame_CalControl, "Frame_CalControl",
                        {K::Frame, w, 2760, 2760, 5775, 3615, "", false});
  Define(Label_CalControl, "Label_CalControl",
         {K::Label, cc, 120, 90, 5535, 285, "Calibration Control (Auto) or Data Input (Manual)",
          true, F::Title, A::Centre});
  Define(Command_CalAuto, "Command_CalAuto",
         {K::Button, cc, 120, 420, 1695, 375, "Automatic", true, F::Title});
  Command_CalAuto.enabled_ = false;
  Define(Command_CalManual, "Command_CalManual",
         {K::Button, cc, 1920, 420, 1695, 375, "Manual", true, F::Title});
  Define(Text_ReadDVM, "Text_ReadDVM",
         {K::TextBox, cc, 3720, 450, 1935, 315, "", true, F::Value, A::Left, false, true});
  const int calLabelW = 2625, calBoxL = 2775, calBoxW = 1155, calIdL = 4020, calIdBoxL = 4440,
            calIdBoxW = 1215;
  const int calRow[] = {900, 1275, 1650, 2025, 2400, 2775};
  auto calLabel = [&](Control& c, const char* id, int row, const char* caption) {
    Define(c, id,
           {K::Label, cc, 120, calRow[row] + 30, calLabelW, 255, caption, true, F::FieldLabel});
  };
  auto calBox = [&](Control& c, const char* id, int row, int left, int width) {
    Define(
        c, id,
        {K::TextBox, cc, left, calRow[row], width, 315, "", true, F::Value, A::Left, false, true});
  };
  auto calId = [&](Control& c, const char* id, int row) {
    Define(c, id, {K::Label, cc, calIdL, calRow[row] + 30, 375, 255, "ID", true, F::FieldLabel});
  };
  calLabel(Label_CalRes, "Label_CalRes", 0, "Calibration Resistor:   Millivolts");
  calBox(Text_CalResMv, "Text_CalResMv", 0, calBoxL, calBoxW);
  calId(Label_CalResID, "Label_CalResID", 0);
  calBox(Text_CalResID, "Text_CalResID", 0, calIdBoxL, calIdBoxW);
  calLabel(Labe_CalDiodeVolts, "Labe_CalDiodeVolts", 1, "Calibration Diode:          Volts");
  calBox(Text_CalDiodeVolts, "Text_CalDiodeVolts", 1, calBoxL, calBoxW);
  calLabel(Label_CalLampVolts, "Label_CalLampVolts", 2, "Calibration Lamp:           Volts");
  calBox(Text_CalLampVolts, "Text_CalLampVolts", 2, calBoxL, calBoxW);
  calId(Label_CalLampID, "Label_CalLampID", 2);
  calBox(Text_CalLampID, "Text_CalLampID", 2, calIdBoxL, calIdBoxW);
  calLabel(Label_CalUnitTemp, "Label_CalUnitTemp", 3, "Calibration Unit:  Temperature");
  calBox(Text_CalUnitTemp, "Text_CalUnitTemp", 3, calBoxL, calBoxW);
  calId(Label_CalUnitID, "Label_CalUnitID", 3);
  calBox(Text_CalUnitID, "Text_CalUnitID", 3, calIdBoxL, calIdBoxW);
  calLabel(Label_CalPwrSupply, "Label_CalPwrSupply", 4, "Calibration Power Supply");
  calId(Label_CalPSID, "Label_CalPSID", 4);
  calBox(Text_CalPowerSupplyID, "Text_CalPowerSupplyID", 4, calIdBoxL, calIdBoxW);
  calLabel(Label2, "Label2", 5, "Calibration Digital Volt Meter");
  calId(Label_CalDVMID, "Label_CalDVMID", 5);
  calBox(Text_CalDvmID, "Text_CalDvmID", 5, calIdBoxL, calIdBoxW);
  Define(Command_CalAccept, "Command_CalAccept",
         {K::Button, cc, 120, 3165, 2655, 375, "Accept Data", true, F::Title});
  Define(Command_CalMenu(0), "Command_CalMenu", 0,
         {K::Button, cc, 3000, 3165, 2655, 375, "Back To Main Menu", true, F::Title});

  // --- Manual wavelength (centre area) ---
  // Hidden like every other panel: until operation starts the window shows
  // only the logo, the Start button and the information box.
  Control* sw = &Define(Frame_SetWaveLength, "Frame_SetWaveLength",
                        {K::Frame, w, 2760, 2760, 5775, 3495, "", false});
  Define(Label1, "Label1",
         {K::Label, sw, 120, 90, 5535, 285, "Manual Setting of Monochromator Wavelength", true,
          F::Title, A::Centre});
  Define(
      Label3, "Label3",
      {K::Label, sw, 120, 450, 5535, 1335, kSetWavelengthText, true, F::FieldLabel, A::Left, true});
  Define(Label_SetWavelength, "Label_SetWavelength",
         {K::Label, sw, 120, 1965, 1935, 255, "Wavelength (nm)", true, F::FieldLabel});
  Define(Text_Wavelength, "Text_Wavelength",
         {K::TextBox, sw, 2160, 1890, 1335, 375, "", true, F::Value, A::Left, true, true});
  Define(Label_DeltaWGrat2, "Label_DeltaWGrat2",
         {K::Label, sw, 120, 2445, 1935, 255, "DeltaWGrat2", true, F::FieldLabel});
  Define(Text_DeltaWGrat2, "Text_DeltaWGrat2",
         {K::TextBox, sw, 2160, 2370, 1335, 375, "", true, F::Value, A::Left, false, true});
  Define(Command_SetWavelength, "Command_SetWavelength",
         {K::Button, sw, 3600, 1890, 2055, 375, "  Set Wavelength", true, F::Title});
  Define(Command_CalMenu(1), "Command_CalMenu", 1,
         {K::Button, sw, 3600, 2940, 2055, 375, "Back To Main Menu", true, F::Title});

  // --- Run result panels (centre area) ---
  auto resultPanel = [&](Control& frame, const char* frameId, Control& label, const char* labelId,
                         Control& text, const char* textId, int left, int top) {
    Control* f = &Define(frame, frameId, {K::Frame, w, left, top, 2895, 1815, "", false});
    Define(label, labelId, {K::Label, f, 120, 90, 2655, 480, "", true, F::Title});
    Define(text, textId,
           {K::TextBox, f, 120, 630, 2655, 1065, "", true, F::Value, A::Left, true, true});
  };
  resultPanel(Frame_FirstDark, "Frame_FirstDark", Label_FirstDark, "Label_FirstDark",
              Text_FirstDark, "Text_FirstDark", 2760, 2760);
  resultPanel(Frame_SecondDark, "Frame_SecondDark", Label_SecondDark, "Label_SecondDark",
              Text_SecondDark, "Text_SecondDark", 5640, 2760);
  resultPanel(Frame_RevStats, "Frame_RevStats", Label_RevStats, "Label_RevStats", Text_RevStats,
              "Text_RevStats", 2760, 4560);
  resultPanel(Frame_FwdStats, "Frame_FwdStats", Label_FwdStats, "Label_FwdStats", Text_FwdStats,
              "Text_FwdStats", 5640, 4560);

  // --- Counters/Status panel (left column, bottom) ---
  Control* st = &Define(Frame_Status, "Frame_Status",
                        {K::Frame, w, 120, 6600, 2295, 3135, "Counters/Status", false});
  const Row status[] = {
      {&Label_RingPointer, "Label_RingPointer", "RingPointer", &L_RingPointer, "L_RingPointer"},
      {&Label_IntEnable, "Label_IntEnable", "Int Enable", &L_IntEnable, "L_IntEnable"},
      {&Label_HwCounter, "Label_HwCounter", "HwCounter", &L_HwCounter, "L_HwCounter"},
      {&Label_IntCount, "Label_IntCount", "IntCount", &L_IntCount, "L_IntCount"},
      {&Label_IntOverlap, "Label_IntOverlap", "IntOverlap", &L_IntOverlap, "L_IntOverlap"},
      {&Label_MotorOut, "Label_MotorOut", "MotorOut", &L_MotorOut, "L_MotorOut"},
      {&Label_InputCount, "Label_InputCount", "InputCount", &L_InputCount, "L_InputCount"},
      {&Label_StatusByte, "Label_StatusByte", "StatusByte", &L_StatusByte, "L_StatusByte"},
      {&Label_Status24, "Label_Status24", "Status24", &L_Status24, "L_Status24"},
  };
  // The rows start below the caption, which sits under the interrupt-status
  // button where that button covers the panel's top edge.
  y = 480;
  for (const Row& r : status) {
    Define(*r.name, r.nameId, {K::Label, st, 120, y, 1095, 225, r.caption});
    Define(*r.value, r.valueId,
           {K::Label, st, 1260, y, 915, 225, "", true, F::Default, A::Right, false, true});
    y += 240;
  }
  Define(L_StatusLine, "L_StatusLine",
         {K::Label, st, 120, 2655, 2055, 435, "", true, F::Default, A::Left, true, true});

  // --- Window-level boxes and buttons ---
  Define(Command_StartProgram, "Command_StartProgram",
         {K::Button, w, 5640, 120, 2175, 375, "Start", true, F::Title});
  Define(Text_PowerWait, "Text_PowerWait",
         {K::TextBox, w, 1920, 840, 4935, 615, "", false, F::Value, A::Centre, true, true});
  Define(Text_RunReport, "Text_RunReport",
         {K::TextBox, w, 2520, 6480, 6015, 3195, "", false, F::Value, A::Left, true, true});
  Text_RunReport.readOnly_ = true;
  Text_RunReport.vscroll_ = true;
  Define(Command_DisplayStatus, "Command_DisplayStatus",
         {K::Button, w, 120, 6480, 2295, 375, "Show Interrupt Status", false, F::Title});
  Define(Text_Info, "Text_Info",
         {K::TextBox, w, 120, 9840, 8415, 735, "", true, F::Default, A::Left, true, true});

  Define(Timer200MS, "Timer200MS", {K::Timer, w, 0, 0, 0, 0, ""});
  Timer200MS.interval_ = 200;
  Timer200MS.enabled_ = false;
  Define(Timer10MS, "Timer10MS", {K::Timer, w, 0, 0, 0, 0, ""});
  Timer10MS.interval_ = 10;
  Timer10MS.enabled_ = false;

  // Text boxes the operator only reads.
  for (Control* c : {&Text_LabelSepMin}) c->readOnly_ = true;
}

}  // namespace uv
