/*
 * Holds the console's controls as plain data and tells listeners when one changes. The constructor
 * walks a list of table functions, and Define copies each of their rows into a Control that is a
 * member of the model and adds it to controls_, the list the lookups search. From then on a setter
 * on a Control stores the new value and passes through Changed to Notify, which calls every
 * listener with the control and a flag for operator edits. Visibility and enabling are kept per
 * control and combined along the parent chain only when Shown or Usable is asked.
 */
#include "console/ConsoleModel.h"

#include <string>

namespace uv {

// The name FindByFullName takes back: the plain name for a single control, and name plus index for
// an array element, so element 8 of Command_Source gives "Command_Source(8)".
std::string Control::FullName() const {
  // Only a negative index marks a single control. Index 0 is a real element, as Command_CalMenu(0)
  // on the calibration panel shows, so a test for "not above zero" would give that button the
  // wrong name.
  if (index_ < 0) return name_;
  return name_ + "(" + std::to_string(index_) + ")";
}

// Walks from the control up to the window and fails at the first hidden link. A control's own flag
// is therefore not enough: Text_SepMin is visible by default, but is shown only once Frame_SepMin,
// Frame_RunOption and Console are visible too.
bool Control::Shown() const {
  for (const Control* c = this; c != nullptr; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

// The same walk as Shown, with the enabled flag tested at each level as well. Disabling a frame
// makes everything inside it unusable without touching the children's own flags, so they come back
// as they were when the frame is enabled again.
bool Control::Usable() const {
  for (const Control* c = this; c != nullptr; c = c->parent_) {
    if (!c->visible_ || !c->enabled_) return false;
  }
  return true;
}

// The one way from a control to the listeners. A control that Define has not yet tied to a model
// has nobody to tell, so its setters store the value and stay silent.
void Control::Changed(bool fromOperator) {
  if (model_ != nullptr) model_->Notify(*this, fromOperator);
}

// The text is stored before the listeners run, so they read the new value. Should a listener write
// the same text back during the call, the comparison finds it equal and returns, which keeps the
// two from calling each other without end.
void Control::SetText(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Changed(false);
}

// SetText for an edit typed in the window or by a scripted operator: the same storing and the same
// silence on equal text, but the flag is true, so a listener can tell the operator's entry from
// the program's own writing.
void Control::SetTextFromOperator(const std::string& text) {
  if (text_ == text) return;
  text_ = text;
  Changed(true);
}

// Changes and reports this control alone. Hiding a frame also changes what Shown returns for all
// its descendants, yet no notification is sent for them, so a listener that draws them has to
// follow the parent's change.
void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed(false);
}

// Besides storing the flag, this counts the times a timer is switched on. Switching off leaves the
// count alone, so a timer switched on, off and on again has moved on by two, and the two periods
// of running can be told apart.
void Control::SetEnabled(bool enabled) {
  // Must stand before the flag is stored, since it compares the old state with the new one, and
  // before Changed, so that listeners already see the new generation. Enabling a timer that is
  // already running is no new start and leaves the count unchanged.
  if (kind_ == ControlKind::Timer && enabled && !enabled_) ++generation_;
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed(false);
}

// Both coordinates are stored before the single notification, so a listener never sees a new left
// with an old top. The values are twips within the parent, as in the tables; children keep their
// own values and move along with the parent.
void Control::Move(int left, int top) {
  if (left_ == left && top_ == top) return;
  left_ = left;
  top_ = top;
  Changed(false);
}

// Only the width can change here; the height stays as Define set it from the row.
void Control::SetWidth(int width) {
  if (width_ == width) return;
  width_ = width;
  Changed(false);
}

// The focus belongs to the model, one pointer for all controls, so taking it here takes it from
// whichever control had it. Without a model there is nowhere to record it and the call does
// nothing.
void Control::SetFocus() {
  if (model_ == nullptr) return;
  model_->focus_ = this;
  // Sent even when this control already had the focus, unlike the other setters, which are silent
  // when nothing changes. The control that loses the focus gets no notification of its own; a
  // listener learns of the loss from this one.
  Changed(false);
}

// The model holds its controls by non-const pointer, so a const lookup can
// hand out either kind; the public overloads only decide which.
Control* ConsoleModel::Lookup(const std::string& name, int index) const {
  // A linear search in the order of definition, where name and index must both match. The elements
  // of an array share one name, so "Command_Source" with index -1 finds nothing, while the same
  // name with index 8 finds the Dark button.
  for (Control* c : controls_) {
    if (c->name_ == name && c->index_ == index) return c;
  }
  return nullptr;
}

// Takes a full name apart, the reverse of FullName. "Command_Source(8)" has its bracket at
// position 14 and a length of 17, so one character is cut from position 15, the "8", and the
// search runs for "Command_Source" with index 8.
Control* ConsoleModel::LookupFullName(const std::string& fullName) const {
  const auto open = fullName.find('(');
  // The order of the two tests matters: an empty name holds no bracket, so the first test settles
  // it before back() is called, which is not allowed on an empty string. A text without a complete
  // bracket pair is looked up whole, as a single control.
  if (open == std::string::npos || fullName.back() != ')') return Lookup(fullName, -1);
  const std::string digits = fullName.substr(open + 1, fullName.size() - open - 2);
  // Empty brackets name no element. The limit of three digits keeps the number at 999 or below, so
  // std::stoi cannot run out of range and throw.
  if (digits.empty() || digits.size() > 3) return nullptr;
  // With digits alone let through, a minus sign is refused, so "Console(-1)" cannot reach a single
  // control by way of its internal index. It also means std::stoi has something to convert and
  // reads all of it. Leading zeros pass: "Command_Source(08)" finds element 8.
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return nullptr;
  }
  return Lookup(fullName.substr(0, open), std::stoi(digits));
}

// Both Find overloads return null when no control matches, so a name that comes from outside the
// program needs a check before the result is used.
Control* ConsoleModel::Find(const std::string& name, int index) { return Lookup(name, index); }

const Control* ConsoleModel::Find(const std::string& name, int index) const {
  return Lookup(name, index);
}

// Accepts what FullName produces, for single controls and array elements alike, and returns null
// for an unknown name or a malformed index.
Control* ConsoleModel::FindByFullName(const std::string& fullName) {
  return LookupFullName(fullName);
}

const Control* ConsoleModel::FindByFullName(const std::string& fullName) const {
  return LookupFullName(fullName);
}

// Runs the listeners one after the other on the caller's stack, so a setter returns only after all
// of them have finished, and a slow listener holds up the code that changed the control.
void ConsoleModel::Notify(const Control& c, bool fromOperator) {
  for (auto& listener : listeners_) listener(c, fromOperator);
}

// A row names each field it sets; every other field keeps the default
// below, so a label is a visible, enabled control with the default font,
// left-aligned, on one line.
struct ControlRow {
  // The tables name these fields with designated initializers, which C++ accepts only in the order
  // of declaration. Moving a field here breaks each row that sets it together with a field it has
  // passed. Define needs a real control in this one and uses it without a check.
  Control* control = nullptr;
  // A string literal made from the member's name by the macros below, so the pointer stays good
  // for the whole run. Renaming a member therefore renames the control for every lookup by name.
  const char* name = "";
  int index = -1;  // within a control array; -1 for a single control
  ControlKind kind = ControlKind::Label;
  // Null only for the window itself, which is where the walks in Shown and Usable end. Any other
  // row left without a parent would stay shown while the window is hidden.
  Control* parent = nullptr;
  int left = 0, top = 0, width = 0, height = 0;  // twips, within the parent
  std::string text{};                            // caption or text
  // The control's own flag. Rows inside a hidden panel leave it true, so showing the panel's frame
  // brings up its contents in one step.
  bool visible = true;
  bool enabled = true;
  FontRole font = FontRole::Default;
  Align align = Align::Left;
  bool multiLine = false;
  bool valueBox = false;
  bool readOnly = false;
  bool verticalScroll = false;
  int intervalMs = 0;  // timers only
};

// Copies a row into its control and adds the control to the lookup list. It writes the fields
// directly instead of through the setters, so building the console sends no notifications. Each
// control should come through here once: a second row for the same one would overwrite it and list
// it twice. A field added to ControlRow has no effect until it is copied here too.
void ConsoleModel::Define(const ControlRow& row) {
  Control& c = *row.control;
  c.model_ = this;
  c.name_ = row.name;
  c.index_ = row.index;
  c.kind_ = row.kind;
  c.parent_ = row.parent;
  c.left_ = row.left;
  c.top_ = row.top;
  c.width_ = row.width;
  c.height_ = row.height;
  c.text_ = row.text;
  c.visible_ = row.visible;
  c.enabled_ = row.enabled;
  c.font_ = row.font;
  c.align_ = row.align;
  c.multiLine_ = row.multiLine;
  c.valueBox_ = row.valueBox;
  c.readOnly_ = row.readOnly;
  c.vscroll_ = row.verticalScroll;
  c.intervalMs_ = row.intervalMs;
  // The list keeps a pointer into the model, and parent_ does the same, so both hold only while
  // the model stays where it was built. The position in the list is the order of definition, on
  // which the stacking of overlapping controls rests.
  controls_.push_back(&c);
}

namespace {

using Rows = std::vector<ControlRow>;
using K = ControlKind;
using F = FontRole;
using A = Align;

// A single control of the console by its member name, and a member of a
// control array by its array name and index.
#define UV_CONTROL(member) .control = &m.member, .name = #member
// Both macros expect the model to be called m in the function that uses them. The index is written
// once and serves the element and its row alike, so the two cannot disagree:
// UV_ELEMENT(Command_Source, 8) points at m.Command_Source(8) and records the name
// "Command_Source" with index 8.
#define UV_ELEMENT(array, i) .control = &m.array(i), .name = #array, .index = i

// The window, its menu and the logo.
Rows WindowRows(ConsoleModel& m) {
  // Console is the root of every parent chain. The menu entries have no position, because the
  // window's menu bar places them. The logo starts at the default top of 0 and ends at 660, just
  // above the panels that begin at 720.
  return {
      {UV_CONTROL(Console), .kind = K::Window, .width = ConsoleModel::kWindowWidth,
       .height = ConsoleModel::kWindowHeight, .text = ConsoleModel::kCaption},
      {UV_CONTROL(File), .kind = K::Menu, .parent = &m.Console, .text = "&File"},
      {UV_CONTROL(Exit), .kind = K::MenuItem, .parent = &m.File, .text = "E&xit"},
      {UV_CONTROL(Image_Logo), .kind = K::Image, .parent = &m.Console, .left = 840, .width = 3750,
       .height = 660},
  };
}

// The time and angle panel (top band): the times on the left, the angles
// on the right, a row each for the next run, now and the run centre, and
// the status line across the bottom.
Rows TimeAngleRows(ConsoleModel& m) {
  // The three rows and the status line are 360 twips apart, with boxes at 480, 840, 1200 and 1560.
  // A caption is 60 lower in height than its box, 255 against 315, and starts 30 further down,
  // which centres it on the box. The captions have no text here; they stay blank until the program
  // writes them.
  return {
      {UV_CONTROL(Frame_TimeAngle), .kind = K::Frame, .parent = &m.Console, .left = 120, .top = 720,
       .width = 8415, .height = 1935, .visible = false},
      {UV_CONTROL(Label_TimeAngle), .parent = &m.Frame_TimeAngle, .left = 120, .top = 90,
       .width = 8175, .height = 285, .font = F::Title, .align = A::Centre},
      {UV_CONTROL(Label_TimeNext), .parent = &m.Frame_TimeAngle, .left = 120, .top = 510,
       .width = 1800, .height = 255, .font = F::FieldLabel},
      {UV_CONTROL(Text_TimeNext), .kind = K::TextBox, .parent = &m.Frame_TimeAngle, .left = 1920,
       .top = 480, .width = 2400, .height = 315, .font = F::Value, .align = A::Centre,
       .valueBox = true},
      {UV_CONTROL(Label_TimeCurrent), .parent = &m.Frame_TimeAngle, .left = 120, .top = 870,
       .width = 1800, .height = 255, .font = F::FieldLabel},
      {UV_CONTROL(Text_TimeCurrent), .kind = K::TextBox, .parent = &m.Frame_TimeAngle, .left = 1920,
       .top = 840, .width = 2400, .height = 315, .font = F::Value, .align = A::Centre,
       .valueBox = true},
      {UV_CONTROL(Label_TimeCenter), .parent = &m.Frame_TimeAngle, .left = 120, .top = 1230,
       .width = 1800, .height = 255, .font = F::FieldLabel},
      {UV_CONTROL(Text_TimeCenter), .kind = K::TextBox, .parent = &m.Frame_TimeAngle, .left = 1920,
       .top = 1200, .width = 2400, .height = 315, .font = F::Value, .align = A::Centre,
       .valueBox = true},
      {UV_CONTROL(Label_AngleNext), .parent = &m.Frame_TimeAngle, .left = 4440, .top = 510,
       .width = 2400, .height = 255, .font = F::FieldLabel},
      {UV_CONTROL(Text_AngleNext), .kind = K::TextBox, .parent = &m.Frame_TimeAngle, .left = 6900,
       .top = 480, .width = 1395, .height = 315, .font = F::Value, .align = A::Centre,
       .valueBox = true},
      {UV_CONTROL(Label_AngleSZA), .parent = &m.Frame_TimeAngle, .left = 4440, .top = 870,
       .width = 2400, .height = 255, .font = F::FieldLabel},
      {UV_CONTROL(Text_AngleSZA), .kind = K::TextBox, .parent = &m.Frame_TimeAngle, .left = 6900,
       .top = 840, .width = 1395, .height = 315, .font = F::Value, .align = A::Centre,
       .valueBox = true},
      {UV_CONTROL(Label_AngleAzim), .parent = &m.Frame_TimeAngle, .left = 4440, .top = 1230,
       .width = 2400, .height = 255, .font = F::FieldLabel},
      {UV_CONTROL(Text_AngleAzim), .kind = K::TextBox, .parent = &m.Frame_TimeAngle, .left = 6900,
       .top = 1200, .width = 1395, .height = 315, .font = F::Value, .align = A::Centre,
       .valueBox = true},
      {UV_CONTROL(Text_LogReport), .kind = K::TextBox, .parent = &m.Frame_TimeAngle, .left = 120,
       .top = 1560, .width = 8175, .height = 315, .font = F::Value, .align = A::Centre,
       .valueBox = true},
  };
}

// The start-up panels (top band).
Rows StartUpRows(ConsoleModel& m) {
  // These panels lie in the same band as the time and angle panel, 720 to 2655, so they and that
  // panel are meant to take turns. The first ends at 1575 and the second starts at 1560: the
  // overlap of 15 twips, one pixel at 96 dpi, lets the two borders fall on each other. Other
  // stacked panels do the same.
  return {
      {UV_CONTROL(Frame_InitElects), .kind = K::Frame, .parent = &m.Console, .left = 120,
       .top = 720, .width = 8415, .height = 855, .visible = false},
      {UV_CONTROL(Label_InitElects), .parent = &m.Frame_InitElects, .left = 120, .top = 90,
       .width = 8175, .height = 255, .text = "Initialising Electronics"},
      {UV_CONTROL(Text_InitElects), .kind = K::TextBox, .parent = &m.Frame_InitElects, .left = 120,
       .top = 420, .width = 8175, .height = 315, .valueBox = true},
      {UV_CONTROL(Frame_Park), .kind = K::Frame, .parent = &m.Console, .left = 120, .top = 1560,
       .width = 8415, .height = 855, .visible = false},
      {UV_CONTROL(Label_Park), .parent = &m.Frame_Park, .left = 120, .top = 60, .width = 8175,
       .height = 255, .text = "Parking Gratings"},
      {UV_CONTROL(Text_ParkGrat1), .kind = K::TextBox, .parent = &m.Frame_Park, .left = 120,
       .top = 300, .width = 8175, .height = 255, .valueBox = true},
      {UV_CONTROL(Text_ParkGrat2), .kind = K::TextBox, .parent = &m.Frame_Park, .left = 120,
       .top = 570, .width = 8175, .height = 255, .valueBox = true},
  };
}

// The analog data (left column): a name and a right-aligned value a row.
Rows AnalogDataRows(ConsoleModel& m) {
  // The value boxes are 270 high and 270 apart, from 150 to 1500, so they touch and read as one
  // column. Another row would start at 1770 and not fit the frame's height of 1815; the frame
  // would have to grow, and the sample timing panel below it to move.
  return {
      {UV_CONTROL(Frame_AnalogData), .kind = K::Frame, .parent = &m.Console, .left = 120,
       .top = 2760, .width = 2535, .height = 1815, .visible = false},
      {UV_CONTROL(Label_SigVolts), .parent = &m.Frame_AnalogData, .left = 120, .top = 165,
       .width = 1095, .height = 255, .text = "Signal Volts", .font = F::FieldLabel},
      {UV_CONTROL(L_SigVolts), .parent = &m.Frame_AnalogData, .left = 1260, .top = 150,
       .width = 1155, .height = 270, .font = F::Value, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_Wavelength), .parent = &m.Frame_AnalogData, .left = 120, .top = 435,
       .width = 1095, .height = 255, .text = "Wavelength", .font = F::FieldLabel},
      {UV_CONTROL(L_Wavelength), .parent = &m.Frame_AnalogData, .left = 1260, .top = 420,
       .width = 1155, .height = 270, .font = F::Value, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_Diode), .parent = &m.Frame_AnalogData, .left = 120, .top = 705,
       .width = 1095, .height = 255, .text = "Diode mv", .font = F::FieldLabel},
      {UV_CONTROL(L_Diode), .parent = &m.Frame_AnalogData, .left = 1260, .top = 690, .width = 1155,
       .height = 270, .font = F::Value, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_EHT), .parent = &m.Frame_AnalogData, .left = 120, .top = 975, .width = 1095,
       .height = 255, .text = "EHT Volts", .font = F::FieldLabel},
      {UV_CONTROL(L_EHT), .parent = &m.Frame_AnalogData, .left = 1260, .top = 960, .width = 1155,
       .height = 270, .font = F::Value, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_Temperature), .parent = &m.Frame_AnalogData, .left = 120, .top = 1245,
       .width = 1095, .height = 255, .text = "Temperature", .font = F::FieldLabel},
      {UV_CONTROL(L_Temperature), .parent = &m.Frame_AnalogData, .left = 1260, .top = 1230,
       .width = 1155, .height = 270, .font = F::Value, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_SigStd), .parent = &m.Frame_AnalogData, .left = 120, .top = 1515,
       .width = 1095, .height = 255, .text = "Signal Stdev", .font = F::FieldLabel},
      {UV_CONTROL(L_SigStd), .parent = &m.Frame_AnalogData, .left = 1260, .top = 1500,
       .width = 1155, .height = 270, .font = F::Value, .align = A::Right, .valueBox = true},
  };
}

// The sample timing of a run (left column, below the analog data).
Rows SampleTimingRows(ConsoleModel& m) {
  // Starts at 4560, 15 twips inside the lower edge of the analog data panel at 4575, and ends at
  // 6375. The panels on the right end at the same height, which leaves the strip from 6480 down to
  // the status button and the run report.
  return {
      {UV_CONTROL(Frame_IntSeq), .kind = K::Frame, .parent = &m.Console, .left = 120, .top = 4560,
       .width = 2535, .height = 1815, .visible = false},
      {UV_CONTROL(Label_IntSeq), .parent = &m.Frame_IntSeq, .left = 120, .top = 90, .width = 2295,
       .height = 480, .font = F::Title},
      {UV_CONTROL(Text_IntSeq), .kind = K::TextBox, .parent = &m.Frame_IntSeq, .left = 120,
       .top = 630, .width = 2295, .height = 1065, .font = F::Value, .multiLine = true,
       .valueBox = true},
  };
}

// The run options (centre area), the buttons left to right in index order,
// with the interval box of a timed series below them.
Rows RunOptionRows(ConsoleModel& m) {
  // Button i starts at 120 + 930 x (i - 1), a width of 870 and a gap of 60, so button 6 starts at
  // 4770 and ends at 5640 in a frame 5775 wide. Frame_SepMin is a hidden frame inside this one, so
  // the interval box needs both frames visible. Its caption is a read-only text box, not a label.
  return {
      {UV_CONTROL(Frame_RunOption), .kind = K::Frame, .parent = &m.Console, .left = 2760,
       .top = 2760, .width = 5775, .height = 1455, .visible = false},
      {UV_CONTROL(Label_RunOption), .parent = &m.Frame_RunOption, .left = 120, .top = 90,
       .width = 5535, .height = 285, .text = "Select Run Criteria Option", .font = F::Title,
       .align = A::Centre},
      {UV_ELEMENT(Command_RunOption, 1), .kind = K::Button, .parent = &m.Frame_RunOption,
       .left = 120, .top = 420, .width = 870, .height = 495, .text = "SZA + Midday",
       .font = F::Title},
      {UV_ELEMENT(Command_RunOption, 2), .kind = K::Button, .parent = &m.Frame_RunOption,
       .left = 1050, .top = 420, .width = 870, .height = 495, .text = "Time Only",
       .font = F::Title},
      {UV_ELEMENT(Command_RunOption, 3), .kind = K::Button, .parent = &m.Frame_RunOption,
       .left = 1980, .top = 420, .width = 870, .height = 495, .text = "Immed", .font = F::Title},
      {UV_ELEMENT(Command_RunOption, 4), .kind = K::Button, .parent = &m.Frame_RunOption,
       .left = 2910, .top = 420, .width = 870, .height = 495, .text = "SZA Only", .font = F::Title},
      {UV_ELEMENT(Command_RunOption, 5), .kind = K::Button, .parent = &m.Frame_RunOption,
       .left = 3840, .top = 420, .width = 870, .height = 495, .text = "Timed Series",
       .font = F::Title},
      {UV_ELEMENT(Command_RunOption, 6), .kind = K::Button, .parent = &m.Frame_RunOption,
       .left = 4770, .top = 420, .width = 870, .height = 495, .text = "  Set WaveL",
       .font = F::Title},
      {UV_CONTROL(Frame_SepMin), .kind = K::Frame, .parent = &m.Frame_RunOption, .left = 120,
       .top = 990, .width = 2775, .height = 405, .visible = false},
      {UV_CONTROL(Text_LabelSepMin), .kind = K::TextBox, .parent = &m.Frame_SepMin, .left = 60,
       .top = 45, .width = 1275, .height = 315, .text = "Mins Apart=", .font = F::FieldLabel,
       .align = A::Right, .valueBox = true, .readOnly = true},
      {UV_CONTROL(Text_SepMin), .kind = K::TextBox, .parent = &m.Frame_SepMin, .left = 1395,
       .top = 45, .width = 1275, .height = 315, .font = F::Value, .valueBox = true},
  };
}

// The light sources (centre area, below the run options): row 1 holds
// 1 2 3 4, row 2 holds 8 5 9, row 3 holds 10 7 6; each column of the two
// calibration rows is made top first.
Rows SourceOptionRows(ConsoleModel& m) {
  // The index tells which source a button stands for, not where it sits, so the rows may be
  // rearranged on screen without changing what a click means. The solar buttons are 1395 apart,
  // 1335 wide with a gap of 60. The calibration columns are 1860 apart, 1800 wide with the same
  // gap, and their two rows start at 1290 and 1710.
  return {
      {UV_CONTROL(Frame_SourceOption), .kind = K::Frame, .parent = &m.Console, .left = 2760,
       .top = 4200, .width = 5775, .height = 2175, .visible = false},
      {UV_CONTROL(Label_Source), .parent = &m.Frame_SourceOption, .left = 120, .top = 90,
       .width = 5535, .height = 285, .text = "Select Light Source", .font = F::Title,
       .align = A::Centre},
      {UV_CONTROL(Label_SourceSolar), .parent = &m.Frame_SourceOption, .left = 120, .top = 390,
       .width = 5535, .height = 240, .text = "Solar", .font = F::FieldLabel, .align = A::Centre},
      {UV_CONTROL(Label_SourceCal), .parent = &m.Frame_SourceOption, .left = 120, .top = 1050,
       .width = 5535, .height = 240, .text = "Calibration", .font = F::FieldLabel,
       .align = A::Centre},
      {UV_ELEMENT(Command_Source, 1), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 120, .top = 630, .width = 1335, .height = 375, .text = "Sun + Sky",
       .font = F::Title},
      {UV_ELEMENT(Command_Source, 2), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 1515, .top = 630, .width = 1335, .height = 375, .text = "Sky", .font = F::Title},
      {UV_ELEMENT(Command_Source, 3), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 2910, .top = 630, .width = 1335, .height = 375, .text = "Sun", .font = F::Title},
      {UV_ELEMENT(Command_Source, 4), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 4305, .top = 630, .width = 1335, .height = 375, .text = "Moon", .font = F::Title},
      {UV_ELEMENT(Command_Source, 8), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 120, .top = 1290, .width = 1800, .height = 375, .text = "Dark", .font = F::Title},
      {UV_ELEMENT(Command_Source, 10), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 120, .top = 1710, .width = 1800, .height = 375, .text = "White: C.Int",
       .font = F::Title},
      {UV_ELEMENT(Command_Source, 5), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 1980, .top = 1290, .width = 1800, .height = 375, .text = "Hg", .font = F::Title},
      {UV_ELEMENT(Command_Source, 7), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 1980, .top = 1710, .width = 1800, .height = 375, .text = "White: C.Cur",
       .font = F::Title},
      {UV_ELEMENT(Command_Source, 9), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 3840, .top = 1290, .width = 1800, .height = 375, .text = "Experimental",
       .font = F::Title},
      {UV_ELEMENT(Command_Source, 6), .kind = K::Button, .parent = &m.Frame_SourceOption,
       .left = 3840, .top = 1710, .width = 1800, .height = 375, .text = "White: FEL",
       .font = F::Title},
  };
}

// The calibration entry (centre area): a caption, a box and an identity a
// row. The automatic entry is never enabled.
Rows CalibrationRows(ConsoleModel& m) {
  // The frame spans 2760 to 6375, exactly the area of the run options and light sources together,
  // so it takes their place when shown. Entry rows are 375 apart from 900 on. The diode has no
  // identity box, while the power supply and the volt meter have only that. The button back to the
  // menu is element 0 of an array whose element 1 is on the wavelength panel, so one handler can
  // serve both.
  return {
      {UV_CONTROL(Frame_CalControl), .kind = K::Frame, .parent = &m.Console, .left = 2760,
       .top = 2760, .width = 5775, .height = 3615, .visible = false},
      {UV_CONTROL(Label_CalControl), .parent = &m.Frame_CalControl, .left = 120, .top = 90,
       .width = 5535, .height = 285, .text = "Calibration Control (Auto) or Data Input (Manual)",
       .font = F::Title, .align = A::Centre},
      {UV_CONTROL(Command_CalAuto), .kind = K::Button, .parent = &m.Frame_CalControl, .left = 120,
       .top = 420, .width = 1695, .height = 375, .text = "Automatic", .enabled = false,
       .font = F::Title},
      {UV_CONTROL(Command_CalManual), .kind = K::Button, .parent = &m.Frame_CalControl,
       .left = 1920, .top = 420, .width = 1695, .height = 375, .text = "Manual", .font = F::Title},
      {UV_CONTROL(Text_ReadDVM), .kind = K::TextBox, .parent = &m.Frame_CalControl, .left = 3720,
       .top = 450, .width = 1935, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label_CalRes), .parent = &m.Frame_CalControl, .left = 120, .top = 930,
       .width = 2625, .height = 255, .text = "Calibration Resistor:   Millivolts",
       .font = F::FieldLabel},
      {UV_CONTROL(Text_CalResMv), .kind = K::TextBox, .parent = &m.Frame_CalControl, .left = 2775,
       .top = 900, .width = 1155, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label_CalResID), .parent = &m.Frame_CalControl, .left = 4020, .top = 930,
       .width = 375, .height = 255, .text = "ID", .font = F::FieldLabel},
      {UV_CONTROL(Text_CalResID), .kind = K::TextBox, .parent = &m.Frame_CalControl, .left = 4440,
       .top = 900, .width = 1215, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Labe_CalDiodeVolts), .parent = &m.Frame_CalControl, .left = 120, .top = 1305,
       .width = 2625, .height = 255, .text = "Calibration Diode:          Volts",
       .font = F::FieldLabel},
      {UV_CONTROL(Text_CalDiodeVolts), .kind = K::TextBox, .parent = &m.Frame_CalControl,
       .left = 2775, .top = 1275, .width = 1155, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label_CalLampVolts), .parent = &m.Frame_CalControl, .left = 120, .top = 1680,
       .width = 2625, .height = 255, .text = "Calibration Lamp:           Volts",
       .font = F::FieldLabel},
      {UV_CONTROL(Text_CalLampVolts), .kind = K::TextBox, .parent = &m.Frame_CalControl,
       .left = 2775, .top = 1650, .width = 1155, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label_CalLampID), .parent = &m.Frame_CalControl, .left = 4020, .top = 1680,
       .width = 375, .height = 255, .text = "ID", .font = F::FieldLabel},
      {UV_CONTROL(Text_CalLampID), .kind = K::TextBox, .parent = &m.Frame_CalControl, .left = 4440,
       .top = 1650, .width = 1215, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label_CalUnitTemp), .parent = &m.Frame_CalControl, .left = 120, .top = 2055,
       .width = 2625, .height = 255, .text = "Calibration Unit:  Temperature",
       .font = F::FieldLabel},
      {UV_CONTROL(Text_CalUnitTemp), .kind = K::TextBox, .parent = &m.Frame_CalControl,
       .left = 2775, .top = 2025, .width = 1155, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label_CalUnitID), .parent = &m.Frame_CalControl, .left = 4020, .top = 2055,
       .width = 375, .height = 255, .text = "ID", .font = F::FieldLabel},
      {UV_CONTROL(Text_CalUnitID), .kind = K::TextBox, .parent = &m.Frame_CalControl, .left = 4440,
       .top = 2025, .width = 1215, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label_CalPwrSupply), .parent = &m.Frame_CalControl, .left = 120, .top = 2430,
       .width = 2625, .height = 255, .text = "Calibration Power Supply", .font = F::FieldLabel},
      {UV_CONTROL(Label_CalPSID), .parent = &m.Frame_CalControl, .left = 4020, .top = 2430,
       .width = 375, .height = 255, .text = "ID", .font = F::FieldLabel},
      {UV_CONTROL(Text_CalPowerSupplyID), .kind = K::TextBox, .parent = &m.Frame_CalControl,
       .left = 4440, .top = 2400, .width = 1215, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Label2), .parent = &m.Frame_CalControl, .left = 120, .top = 2805, .width = 2625,
       .height = 255, .text = "Calibration Digital Volt Meter", .font = F::FieldLabel},
      {UV_CONTROL(Label_CalDVMID), .parent = &m.Frame_CalControl, .left = 4020, .top = 2805,
       .width = 375, .height = 255, .text = "ID", .font = F::FieldLabel},
      {UV_CONTROL(Text_CalDvmID), .kind = K::TextBox, .parent = &m.Frame_CalControl, .left = 4440,
       .top = 2775, .width = 1215, .height = 315, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Command_CalAccept), .kind = K::Button, .parent = &m.Frame_CalControl, .left = 120,
       .top = 3165, .width = 2655, .height = 375, .text = "Accept Data", .font = F::Title},
      {UV_ELEMENT(Command_CalMenu, 0), .kind = K::Button, .parent = &m.Frame_CalControl,
       .left = 3000, .top = 3165, .width = 2655, .height = 375, .text = "Back To Main Menu",
       .font = F::Title},
  };
}

// The manual wavelength (centre area). Hidden like every other panel: until
// operation starts the window shows only the logo, the Start button and the
// information box.
Rows SetWavelengthRows(ConsoleModel& m) {
  // Lies over the same area as the calibration entry but ends at 6255. The captions start 75 below
  // the tops of their boxes, which are 375 high here. Command_CalMenu(1) is the second way back to
  // the main menu; its index is what sets it apart from the calibration panel's button.
  return {
      {UV_CONTROL(Frame_SetWaveLength), .kind = K::Frame, .parent = &m.Console, .left = 2760,
       .top = 2760, .width = 5775, .height = 3495, .visible = false},
      {UV_CONTROL(Label1), .parent = &m.Frame_SetWaveLength, .left = 120, .top = 90, .width = 5535,
       .height = 285, .text = "Manual Setting of Monochromator Wavelength", .font = F::Title,
       .align = A::Centre},
      {UV_CONTROL(Label3), .parent = &m.Frame_SetWaveLength, .left = 120, .top = 450, .width = 5535,
       .height = 1335, .text = ConsoleModel::kSetWavelengthText, .font = F::FieldLabel,
       .multiLine = true},
      {UV_CONTROL(Label_SetWavelength), .parent = &m.Frame_SetWaveLength, .left = 120, .top = 1965,
       .width = 1935, .height = 255, .text = "Wavelength (nm)", .font = F::FieldLabel},
      {UV_CONTROL(Text_Wavelength), .kind = K::TextBox, .parent = &m.Frame_SetWaveLength,
       .left = 2160, .top = 1890, .width = 1335, .height = 375, .font = F::Value, .multiLine = true,
       .valueBox = true},
      {UV_CONTROL(Label_DeltaWGrat2), .parent = &m.Frame_SetWaveLength, .left = 120, .top = 2445,
       .width = 1935, .height = 255, .text = "DeltaWGrat2", .font = F::FieldLabel},
      {UV_CONTROL(Text_DeltaWGrat2), .kind = K::TextBox, .parent = &m.Frame_SetWaveLength,
       .left = 2160, .top = 2370, .width = 1335, .height = 375, .font = F::Value, .valueBox = true},
      {UV_CONTROL(Command_SetWavelength), .kind = K::Button, .parent = &m.Frame_SetWaveLength,
       .left = 3600, .top = 1890, .width = 2055, .height = 375, .text = "  Set Wavelength",
       .font = F::Title},
      {UV_ELEMENT(Command_CalMenu, 1), .kind = K::Button, .parent = &m.Frame_SetWaveLength,
       .left = 3600, .top = 2940, .width = 2055, .height = 375, .text = "Back To Main Menu",
       .font = F::Title},
  };
}

// The run result panels (centre area).
Rows RunResultRows(ConsoleModel& m) {
  // Four equal panels in two columns and two rows: lefts 2760 and 5640, tops 2760 and 4560, each
  // 2895 by 1815, so neighbours overlap by 15 twips. They fill the area of the option panels
  // during a run. Each frame has its own visible flag, so the results can appear one at a time.
  return {
      {UV_CONTROL(Frame_FirstDark), .kind = K::Frame, .parent = &m.Console, .left = 2760,
       .top = 2760, .width = 2895, .height = 1815, .visible = false},
      {UV_CONTROL(Label_FirstDark), .parent = &m.Frame_FirstDark, .left = 120, .top = 90,
       .width = 2655, .height = 480, .font = F::Title},
      {UV_CONTROL(Text_FirstDark), .kind = K::TextBox, .parent = &m.Frame_FirstDark, .left = 120,
       .top = 630, .width = 2655, .height = 1065, .font = F::Value, .multiLine = true,
       .valueBox = true},
      {UV_CONTROL(Frame_SecondDark), .kind = K::Frame, .parent = &m.Console, .left = 5640,
       .top = 2760, .width = 2895, .height = 1815, .visible = false},
      {UV_CONTROL(Label_SecondDark), .parent = &m.Frame_SecondDark, .left = 120, .top = 90,
       .width = 2655, .height = 480, .font = F::Title},
      {UV_CONTROL(Text_SecondDark), .kind = K::TextBox, .parent = &m.Frame_SecondDark, .left = 120,
       .top = 630, .width = 2655, .height = 1065, .font = F::Value, .multiLine = true,
       .valueBox = true},
      {UV_CONTROL(Frame_RevStats), .kind = K::Frame, .parent = &m.Console, .left = 2760,
       .top = 4560, .width = 2895, .height = 1815, .visible = false},
      {UV_CONTROL(Label_RevStats), .parent = &m.Frame_RevStats, .left = 120, .top = 90,
       .width = 2655, .height = 480, .font = F::Title},
      {UV_CONTROL(Text_RevStats), .kind = K::TextBox, .parent = &m.Frame_RevStats, .left = 120,
       .top = 630, .width = 2655, .height = 1065, .font = F::Value, .multiLine = true,
       .valueBox = true},
      {UV_CONTROL(Frame_FwdStats), .kind = K::Frame, .parent = &m.Console, .left = 5640,
       .top = 4560, .width = 2895, .height = 1815, .visible = false},
      {UV_CONTROL(Label_FwdStats), .parent = &m.Frame_FwdStats, .left = 120, .top = 90,
       .width = 2655, .height = 480, .font = F::Title},
      {UV_CONTROL(Text_FwdStats), .kind = K::TextBox, .parent = &m.Frame_FwdStats, .left = 120,
       .top = 630, .width = 2655, .height = 1065, .font = F::Value, .multiLine = true,
       .valueBox = true},
  };
}

// The Counters/Status panel (left column, bottom). The rows start below the
// caption, which sits under the interrupt-status button where that button
// covers the panel's top edge.
Rows StatusRows(ConsoleModel& m) {
  // The button at window level covers 6480 to 6855 and this frame starts at 6600, so its top 255
  // twips lie under the button. The first row, at 480, comes out at 7080 in the window, clear of
  // it. Rows are 225 high and 240 apart down to 2400, and the status line ends at 3090, within the
  // frame's height of 3135.
  return {
      {UV_CONTROL(Frame_Status), .kind = K::Frame, .parent = &m.Console, .left = 120, .top = 6600,
       .width = 2295, .height = 3135, .text = "Counters/Status", .visible = false},
      {UV_CONTROL(Label_RingPointer), .parent = &m.Frame_Status, .left = 120, .top = 480,
       .width = 1095, .height = 225, .text = "RingPointer"},
      {UV_CONTROL(L_RingPointer), .parent = &m.Frame_Status, .left = 1260, .top = 480, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_IntEnable), .parent = &m.Frame_Status, .left = 120, .top = 720,
       .width = 1095, .height = 225, .text = "Int Enable"},
      {UV_CONTROL(L_IntEnable), .parent = &m.Frame_Status, .left = 1260, .top = 720, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_HwCounter), .parent = &m.Frame_Status, .left = 120, .top = 960,
       .width = 1095, .height = 225, .text = "HwCounter"},
      {UV_CONTROL(L_HwCounter), .parent = &m.Frame_Status, .left = 1260, .top = 960, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_IntCount), .parent = &m.Frame_Status, .left = 120, .top = 1200,
       .width = 1095, .height = 225, .text = "IntCount"},
      {UV_CONTROL(L_IntCount), .parent = &m.Frame_Status, .left = 1260, .top = 1200, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_IntOverlap), .parent = &m.Frame_Status, .left = 120, .top = 1440,
       .width = 1095, .height = 225, .text = "IntOverlap"},
      {UV_CONTROL(L_IntOverlap), .parent = &m.Frame_Status, .left = 1260, .top = 1440, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_MotorOut), .parent = &m.Frame_Status, .left = 120, .top = 1680,
       .width = 1095, .height = 225, .text = "MotorOut"},
      {UV_CONTROL(L_MotorOut), .parent = &m.Frame_Status, .left = 1260, .top = 1680, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_InputCount), .parent = &m.Frame_Status, .left = 120, .top = 1920,
       .width = 1095, .height = 225, .text = "InputCount"},
      {UV_CONTROL(L_InputCount), .parent = &m.Frame_Status, .left = 1260, .top = 1920, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_StatusByte), .parent = &m.Frame_Status, .left = 120, .top = 2160,
       .width = 1095, .height = 225, .text = "StatusByte"},
      {UV_CONTROL(L_StatusByte), .parent = &m.Frame_Status, .left = 1260, .top = 2160, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(Label_Status24), .parent = &m.Frame_Status, .left = 120, .top = 2400,
       .width = 1095, .height = 225, .text = "Status24"},
      {UV_CONTROL(L_Status24), .parent = &m.Frame_Status, .left = 1260, .top = 2400, .width = 915,
       .height = 225, .align = A::Right, .valueBox = true},
      {UV_CONTROL(L_StatusLine), .parent = &m.Frame_Status, .left = 120, .top = 2655, .width = 2055,
       .height = 435, .multiLine = true, .valueBox = true},
  };
}

// The boxes and buttons at window level.
Rows WindowLevelRows(ConsoleModel& m) {
  // Of these only the Start button and the information box are visible at first. Text_PowerWait
  // lies across the top band, 840 to 1455, over whichever panel is shown there. The run report can
  // be scrolled and is read-only, so a long report stays readable in its fixed height and the
  // operator cannot type into it.
  return {
      {UV_CONTROL(Command_StartProgram), .kind = K::Button, .parent = &m.Console, .left = 5640,
       .top = 120, .width = 2175, .height = 375, .text = "Start", .font = F::Title},
      {UV_CONTROL(Text_PowerWait), .kind = K::TextBox, .parent = &m.Console, .left = 1920,
       .top = 840, .width = 4935, .height = 615, .visible = false, .font = F::Value,
       .align = A::Centre, .multiLine = true, .valueBox = true},
      {UV_CONTROL(Text_RunReport), .kind = K::TextBox, .parent = &m.Console, .left = 2520,
       .top = 6480, .width = 6015, .height = 3195, .visible = false, .font = F::Value,
       .multiLine = true, .valueBox = true, .readOnly = true, .verticalScroll = true},
      {UV_CONTROL(Command_DisplayStatus), .kind = K::Button, .parent = &m.Console, .left = 120,
       .top = 6480, .width = 2295, .height = 375, .text = "Show Interrupt Status", .visible = false,
       .font = F::Title},
      {UV_CONTROL(Text_Info), .kind = K::TextBox, .parent = &m.Console, .left = 120, .top = 9840,
       .width = 8415, .height = 735, .multiLine = true, .valueBox = true},
  };
}

// The two timers, off until the program switches them on.
Rows TimerRows(ConsoleModel& m) {
  // A timer has a parent like any control, so Usable is false for it while the window is hidden or
  // disabled. Since both begin switched off, the first SetEnabled(true) counts as a start and
  // gives the timer a new generation.
  return {
      {UV_CONTROL(Timer200MS), .kind = K::Timer, .parent = &m.Console, .enabled = false,
       .intervalMs = 200},
      {UV_CONTROL(Timer10MS), .kind = K::Timer, .parent = &m.Console, .enabled = false,
       .intervalMs = 10},
  };
}

#undef UV_CONTROL
#undef UV_ELEMENT

}  // namespace

// Leaves the model complete: when it returns, every control in the tables has its name, parent and
// first values and can be found. The controls are members and exist before this body runs, so a
// row may take the address of a parent whatever the order of the tables.
ConsoleModel::ConsoleModel() {
  // Panels come before the window-level boxes and buttons that overlap them,
  // so those stay on top and usable.
  for (Rows (*rows)(ConsoleModel&) :
       {WindowRows, TimeAngleRows, StartUpRows, AnalogDataRows, SampleTimingRows, RunOptionRows,
        SourceOptionRows, CalibrationRows, SetWavelengthRows, RunResultRows, StatusRows,
        WindowLevelRows, TimerRows}) {
    // The vector a table function returns lives until this inner loop ends, and Define copies what
    // it needs from each row, so nothing points at a row afterwards. A new table function has to
    // be added to the list above, or its controls stay without a name or a model and no lookup
    // finds them.
    for (const ControlRow& row : rows(*this)) Define(row);
  }
}

}  // namespace uv
