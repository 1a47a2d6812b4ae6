#include "console/qt/ConsoleWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace uv {

namespace {

constexpr int kTwipsPerPixel = 15;
// How long after its first show a window that never comes on screen (on a
// workspace nobody looks at, say) waits before it starts operation all the
// same: the program logs whether or not anybody watches.
constexpr int kStartUnseenMs = 5000;
const QColor kPanelColour(192, 192, 255);

int Px(int twips) { return static_cast<int>(std::lround(twips / double(kTwipsPerPixel))); }

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// Labels and multi-line boxes break lines where the program put CR LF.
QString ToView(const std::string& text) {
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The console's face is a narrow sans serif. Where it is missing, faces of
// about its width stand in before the style hint's general fallback, which
// is often much wider and would push texts out of their boxes.
void SubstituteConsoleFace() {
  static const bool done = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans Condensed")});
    return true;
  }();
  (void)done;
}

// The fonts are given in points for a 96 dpi screen, on which all the
// geometry is laid out too, so they are set in pixels to keep text and boxes
// in proportion on any screen.
QFont FontFor(FontRole role) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  const bool large = role == FontRole::Title || role == FontRole::Value;
  font.setPixelSize(large ? 13 : 11);  // 9.75 pt and 8.25 pt
  font.setBold(role != FontRole::Default);
  return font;
}

Qt::Alignment HorizontalAlignment(Align align) {
  switch (align) {
    case Align::Centre:
      return Qt::AlignHCenter;
    case Align::Right:
      return Qt::AlignRight;
    case Align::Left:
      break;
  }
  return Qt::AlignLeft;
}

// A panel: light blue with an etched border, and its caption, when it has
// one, set into the top edge as a title. Where a control lying above the
// panel covers its top edge, the title and the edge go just below it, so the
// caption stays readable.
class PanelFrame : public QFrame {
 public:
  using QFrame::QFrame;

  void SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QString& caption = caption_;
    const QFontMetrics fm(font());
    const int titleTop =
        caption.isEmpty() ? 0 : CoveredTop(8, 8 + fm.horizontalAdvance(caption) + 6);
    const int top = caption.isEmpty() ? 0 : titleTop + fm.height() / 2;
    const QRect r = rect().adjusted(0, top, -1, -1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(r.adjusted(1, 1, 0, 0));
    if (caption.isEmpty()) return;
    const QRect title(8, titleTop, fm.horizontalAdvance(caption) + 6, fm.height());
    p.fillRect(title, palette().color(QPalette::Window));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(title, Qt::AlignCenter, caption);
  }

 private:
  // How far down from the panel's top the visible siblings stacked above it
  // cover the span [left, right) of its top edge.
  int CoveredTop(int left, int right) const {
    const QWidget* parent = parentWidget();
    if (parent == nullptr) return 0;
    const QRect mine = geometry();
    const QRect edge(mine.left() + left, mine.top(), right - left, 1);
    int covered = 0;
    bool above = false;
    for (const QObject* child : parent->children()) {
      if (child == this) {
        above = true;
        continue;
      }
      const auto* sibling = qobject_cast<const QWidget*>(child);
      if (!above || sibling == nullptr || sibling->isHidden()) continue;
      const QRect theirs = sibling->geometry();
      if (theirs.contains(edge)) covered = std::max(covered, theirs.bottom() + 1 - mine.top());
    }
    return std::min(covered, mine.height());
  }

  QString caption_;
};

// A push button whose caption goes onto several lines when one is too
// narrow, as the console's small option buttons need.
class WrappingButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QString caption = text();
    if (fontMetrics().horizontalAdvance(caption) <= contents.width()) {
      p.drawControl(QStyle::CE_PushButton, option);
      return;
    }
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    style()->drawItemText(&p, contents, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(),
                          caption, QPalette::ButtonText);
  }
};

// The logo: a band of the ultraviolet spectrum with a solar spectrum rising
// across it, and the instrument's name.
QPixmap DrawLogo(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  const QRectF badge = QRectF(pixmap.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient ground(badge.topLeft(), badge.bottomLeft());
  ground.setColorAt(0, QColor(40, 44, 110));
  ground.setColorAt(1, QColor(18, 20, 60));
  p.setPen(QPen(QColor(120, 124, 200), 1));
  p.setBrush(ground);
  p.drawRoundedRect(badge, 6, 6);

  // 280 nm to 400 nm, from the deep ultraviolet into the first visible violet.
  const QRectF band(8, 8, 72, 28);
  QLinearGradient spectrum(band.topLeft(), band.topRight());
  spectrum.setColorAt(0.00, QColor(10, 0, 25));
  spectrum.setColorAt(0.25, QColor(60, 0, 110));
  spectrum.setColorAt(0.60, QColor(110, 0, 200));
  spectrum.setColorAt(0.85, QColor(130, 40, 255));
  spectrum.setColorAt(1.00, QColor(70, 70, 255));
  p.setPen(Qt::NoPen);
  p.setBrush(spectrum);
  p.drawRoundedRect(band, 3, 3);

  // Solar irradiance climbs by orders of magnitude above about 295 nm.
  QPainterPath curve;
  for (int i = 0; i <= 72; ++i) {
    const double nm = 280.0 + i * (120.0 / 72.0);
    const double level = 1.0 / (1.0 + std::exp(-(nm - 312.0) / 7.0));
    const QPointF point(band.left() + i, band.bottom() - 3 - level * (band.height() - 7));
    if (i == 0) {
      curve.moveTo(point);
    } else {
      curve.lineTo(point);
    }
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 236, 140), 1.6));
  p.drawPath(curve);

  const QString name = QStringLiteral("UV Spectroradiometer");
  const QRectF text(band.right() + 10, 0, size.width() - band.right() - 18, size.height());
  QFont title(QStringLiteral("MS Sans Serif"));
  title.setStyleHint(QFont::SansSerif);
  title.setBold(true);
  // The largest size at which the name fits beside the band.
  for (int px = 18; px >= 9; --px) {
    title.setPixelSize(px);
    if (QFontMetrics(title).horizontalAdvance(name) <= text.width()) break;
  }
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
  return pixmap;
}

}  // namespace

ConsoleWindow::ConsoleWindow(ConsoleModel& model, ConsoleEvents& events, EventBoundary& boundary,
                             Options options, QWidget* parent)
    : QMainWindow(parent), model_(model), events_(events), boundary_(boundary), options_(options) {
  SubstituteConsoleFace();
  setObjectName(ToQt(model_.Console.FullName()));
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setFixedSize(kClientWidthPx, kClientHeightPx);
  setCentralWidget(client_);
  objects_[&model_.Console] = this;

  for (Control* control : model_.Controls()) {
    if (control != &model_.Console) Build(*control);
  }
  for (Control* control : model_.Controls()) Update(*control);

  // The operator's own typing is on screen already; showing it again would
  // move the cursor under the operator's fingers.
  model_.AddListener([this, alive = alive_](const Control& control, bool fromOperator) {
    if (*alive && !fromOperator) Update(control);
  });

  resize(kClientWidthPx, menuBar()->sizeHint().height() + kClientHeightPx);
}

ConsoleWindow::~ConsoleWindow() {
  *alive_ = false;
  // The widgets go after this body has run; none of them may reach a handler
  // on the way.
  for (auto& [control, object] : objects_) {
    if (object != this) object->blockSignals(true);
  }
}

QWidget* ConsoleWindow::WidgetFor(const Control& control) const {
  return qobject_cast<QWidget*>(ObjectFor(control));
}

QObject* ConsoleWindow::ObjectFor(const Control& control) const {
  const auto it = objects_.find(&control);
  return it == objects_.end() ? nullptr : it->second;
}

QImage ConsoleWindow::Render() { return grab().toImage(); }

QWidget* ConsoleWindow::ParentWidgetOf(const Control& control) const {
  const Control* parent = control.Parent();
  if (parent == nullptr || parent == &model_.Console) return client_;
  QWidget* widget = WidgetFor(*parent);
  return widget != nullptr ? widget : client_;
}

void ConsoleWindow::Build(Control& control) {
  QWidget* parent = ParentWidgetOf(control);
  QObject* object = nullptr;
  switch (control.Kind()) {
    case ControlKind::Window:
      return;
    case ControlKind::Menu: {
      QMenu* menu = menuBar()->addMenu(ToQt(control.Caption()));
      object = menu;
      break;
    }
    case ControlKind::MenuItem:
      MakeMenuItem(control);
      return;
    case ControlKind::Timer:
      MakeTimer(control);
      return;
    case ControlKind::Frame: {
      auto* frame = new PanelFrame(parent);
      frame->setAutoFillBackground(true);
      QPalette palette = frame->palette();
      palette.setColor(QPalette::Window, kPanelColour);
      frame->setPalette(palette);
      object = frame;
      break;
    }
    case ControlKind::Label:
      object = MakeLabel(control, parent);
      break;
    case ControlKind::TextBox:
      object = MakeTextBox(control, parent);
      break;
    case ControlKind::Button:
      object = MakeButton(control, parent);
      break;
    case ControlKind::Image: {
      auto* image = new QLabel(parent);
      image->setPixmap(DrawLogo(QSize(Px(control.Width()), Px(control.Height()))));
      object = image;
      break;
    }
  }
  auto* widget = static_cast<QWidget*>(object);
  widget->setObjectName(ToQt(control.FullName()));
  if (control.Kind() != ControlKind::Menu) {
    widget->setFont(FontFor(control.Font()));
    // Later controls lie above earlier ones.
    widget->raise();
  }
  objects_[&control] = object;
}

QWidget* ConsoleWindow::MakeLabel(Control& control, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(control.MultiLine());
  Qt::Alignment vertical = Qt::AlignTop;
  if (control.ValueBox()) {
    // A white read-out with a thin sunken edge.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    label->setPalette(palette);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
    label->setIndent(3);
    if (!control.MultiLine()) vertical = Qt::AlignVCenter;
  }
  label->setAlignment(HorizontalAlignment(control.Alignment()) | vertical);
  return label;
}

QWidget* ConsoleWindow::MakeTextBox(Control& control, QWidget* parent) {
  QWidget* box = nullptr;
  QWidget* mouseTarget = nullptr;
  if (control.MultiLine()) {
    auto* edit = new QTextEdit(parent);
    edit->setAcceptRichText(false);
    edit->setLineWrapMode(QTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(control.VerticalScroll() ? Qt::ScrollBarAlwaysOn
                                                              : Qt::ScrollBarAlwaysOff);
    edit->setReadOnly(control.ReadOnly());
    edit->setTabChangesFocus(true);
    edit->document()->setDocumentMargin(2);
    QTextOption option = edit->document()->defaultTextOption();
    option.setAlignment(HorizontalAlignment(control.Alignment()));
    edit->document()->setDefaultTextOption(option);
    connect(edit, &QTextEdit::textChanged, this, [this, edit, &control] {
      OperatorTyped(control,
                    edit->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    });
    box = edit;
    mouseTarget = edit->viewport();
  } else {
    auto* edit = new QLineEdit(parent);
    edit->setAlignment(HorizontalAlignment(control.Alignment()) | Qt::AlignVCenter);
    edit->setReadOnly(control.ReadOnly());
    connect(edit, &QLineEdit::textEdited, this,
            [this, &control](const QString& text) { OperatorTyped(control, text); });
    box = edit;
    mouseTarget = edit;
  }
  // Text boxes stay white when disabled or read-only; only their text greys.
  QPalette palette = box->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, Qt::white);
  }
  box->setPalette(palette);
  mouseTarget->installEventFilter(this);
  doubleClickTargets_[mouseTarget] = &control;
  return box;
}

QWidget* ConsoleWindow::MakeButton(Control& control, QWidget* parent) {
  auto* button = new WrappingButton(parent);
  connect(button, &QPushButton::clicked, this, [this, &control] { Click(control); });
  return button;
}

void ConsoleWindow::MakeMenuItem(Control& control) {
  auto* menu = qobject_cast<QMenu*>(ObjectFor(*control.Parent()));
  QAction* action = menu != nullptr ? menu->addAction(ToQt(control.Caption()))
                                    : menuBar()->addAction(ToQt(control.Caption()));
  action->setObjectName(ToQt(control.FullName()));
  connect(action, &QAction::triggered, this, [this, &control] { Click(control); });
  objects_[&control] = action;
}

void ConsoleWindow::MakeTimer(Control& control) {
  auto* timer = new QTimer(this);
  timer->setObjectName(ToQt(control.FullName()));
  connect(timer, &QTimer::timeout, this, [this, &control] {
    if (control.Enabled()) boundary_.Run([&] { events_.TimerTick(control); });
  });
  objects_[&control] = timer;
}

void ConsoleWindow::Click(Control& control) {
  // The model decides what the operator can press; a click that reaches a
  // button the program has just hidden or disabled is dropped.
  if (!control.Usable()) return;
  boundary_.Run([&] { events_.Click(control); });
}

void ConsoleWindow::OperatorTyped(Control& control, const QString& text) {
  boundary_.Run([&] { control.SetTextFromOperator(text.toStdString()); });
}

void ConsoleWindow::Update(const Control& control) {
  QObject* object = ObjectFor(control);
  if (object == nullptr) return;
  Shown& shown = shown_[&control];
  const Shown before = shown;
  shown.text = control.Text();
  shown.visible = control.Visible();
  shown.enabled = control.Enabled();
  shown.left = control.Left();
  shown.top = control.Top();
  shown.width = control.Width();
  shown.height = control.Height();
  shown.generation = control.Generation();
  shown.valid = true;

  switch (control.Kind()) {
    case ControlKind::Window:
      UpdateWindow(control, before);
      return;
    case ControlKind::Timer:
      UpdateTimer(control, before);
      return;
    case ControlKind::Menu: {
      auto* menu = static_cast<QMenu*>(object);
      menu->setTitle(ToQt(control.Caption()));
      menu->menuAction()->setVisible(control.Visible());
      menu->setEnabled(control.Enabled());
      return;
    }
    case ControlKind::MenuItem: {
      auto* action = static_cast<QAction*>(object);
      action->setText(ToQt(control.Caption()));
      action->setVisible(control.Visible());
      action->setEnabled(control.Enabled());
      return;
    }
    default:
      break;
  }

  auto* widget = static_cast<QWidget*>(object);
  UpdateText(control, object);
  const QRect geometry(Px(control.Left()), Px(control.Top()), Px(control.Width()),
                       Px(control.Height()));
  const bool placed = widget->geometry() != geometry || widget->isHidden() == control.Visible();
  if (widget->geometry() != geometry) widget->setGeometry(geometry);
  widget->setEnabled(control.Enabled());
  widget->setVisible(control.Visible());
  // Panel titles make way for what lies over them.
  if (placed && widget->parentWidget() != nullptr) widget->parentWidget()->update();

  // Focus goes to the control when the program moves it there, or asks for
  // it again; a change of text or state on the focused control leaves the
  // operator's focus where it is.
  const bool onlyFocusAsked = before.valid && before.text == shown.text &&
                              before.visible == shown.visible && before.enabled == shown.enabled &&
                              before.left == shown.left && before.top == shown.top &&
                              before.width == shown.width && before.height == shown.height;
  if (model_.Focus() == &control && (lastFocus_ != &control || onlyFocusAsked)) {
    widget->setFocus(Qt::OtherFocusReason);
  }
  lastFocus_ = model_.Focus();
}

void ConsoleWindow::UpdateText(const Control& control, QObject* object) {
  const QSignalBlocker quiet(object);
  if (auto* line = qobject_cast<QLineEdit*>(object)) {
    const QString text = ToQt(control.Text());
    if (line->text() != text) line->setText(text);
  } else if (auto* edit = qobject_cast<QTextEdit*>(object)) {
    const QString text = ToView(control.Text());
    if (edit->toPlainText() != text) edit->setPlainText(text);
  } else if (auto* button = qobject_cast<QPushButton*>(object)) {
    button->setText(ToQt(control.Caption()));
  } else if (auto* panel = dynamic_cast<PanelFrame*>(object)) {
    panel->SetCaption(ToQt(control.Caption()));
  } else if (auto* label = qobject_cast<QLabel*>(object);
             label != nullptr && control.Kind() == ControlKind::Label) {
    const QString text = ToView(control.Caption());
    if (label->text() != text) label->setText(text);
  }
}

void ConsoleWindow::UpdateWindow(const Control& console, const Shown& before) {
  setWindowTitle(ToQt(console.Caption()));
  if (!before.valid || before.left != console.Left() || before.top != console.Top()) {
    move(Px(console.Left()), Px(console.Top()));
  }
  if (before.valid && before.width != console.Width()) KeepClientWidth();
}

void ConsoleWindow::UpdateTimer(const Control& timer, const Shown& before) {
  auto* qtimer = static_cast<QTimer*>(ObjectFor(timer));
  qtimer->setInterval(timer.IntervalMilliseconds());
  const bool run = options_.driveTimers && timer.Enabled();
  if (!run) {
    qtimer->stop();
  } else if (!qtimer->isActive() || before.generation != timer.Generation()) {
    // Switching a timer on starts its interval afresh.
    qtimer->start();
  }
}

void ConsoleWindow::KeepClientWidth() {
  if (width() != kClientWidthPx) resize(kClientWidthPx, height());
}

bool ConsoleWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) RequestStart();
  return QMainWindow::event(event);
}

void ConsoleWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (loaded_) return;
  loaded_ = true;
  QScreen* where = screen();
  const QSize size = where != nullptr ? where->geometry().size() : QSize();
  boundary_.Run(
      [&] { events_.Loaded(size.width() * kTwipsPerPixel, size.height() * kTwipsPerPixel); });
  RequestStart();
}

void ConsoleWindow::RequestStart() {
  if (!options_.startOnActivation || startRequested_) return;
  startRequested_ = true;
  QWindow* native = windowHandle();
  if (native == nullptr || native->isExposed()) {
    Start();
    return;
  }
  // The platform exposes the window some time after the show, and the window
  // paints itself while that expose event is handled; the start follows it.
  native->installEventFilter(this);
  QTimer::singleShot(kStartUnseenMs, this, [this] { Start(); });
}

void ConsoleWindow::Start() {
  if (started_) return;
  started_ = true;
  if (QWindow* native = windowHandle()) native->removeEventFilter(this);
  QMetaObject::invokeMethod(
      this, [this] { boundary_.Run([&] { events_.Activated(); }); }, Qt::QueuedConnection);
}

void ConsoleWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!loaded_ || event->size().width() == kClientWidthPx) return;
  // The handler hears the outer width the model keeps, the client width plus
  // the window's borders.
  const int outer = event->size().width() * kTwipsPerPixel +
                    (ConsoleModel::kWindowWidth - ConsoleModel::kClientWidth);
  boundary_.Run([&] { events_.Resized(outer); });
  // Whatever the handler did, the client area keeps its width; restoring it
  // later, out of this event, ends the exchange after one round.
  QMetaObject::invokeMethod(
      this, [this] { KeepClientWidth(); }, Qt::QueuedConnection);
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
  boundary_.Run([&] { events_.Unload(); });
  event->accept();
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && watched == windowHandle()) {
    if (windowHandle()->isExposed()) Start();
    return false;
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    const auto it = doubleClickTargets_.find(watched);
    if (it != doubleClickTargets_.end()) {
      Control& control = *it->second;
      if (control.Usable()) boundary_.Run([&] { events_.DoubleClick(control); });
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace uv
