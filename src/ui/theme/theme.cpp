#include "ui/theme/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <algorithm>

#include "app/pos_store_scope.h"
#include "models/enums.h"
#include "store/pos_store.h"
#include "ui/theme/app_text.h"
#include "ui/theme/icons.h"
#include "ui/widgets/dialog_fit.h"
#include "ui/widgets/input_guards.h"
#include "ui/widgets/store_watch.h"

// Resources of a static library are registered by hand (outside any namespace).
static void initThemeResources() { Q_INIT_RESOURCE(theme); }

namespace ui {

namespace {

// Debian's font packages (fonts-noto-core, fonts-material-design-icons-iconfont). Loaded by
// path as well, so the theme does not depend on what the font configuration of the machine finds.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
};

QStringList textFamilies() {
  // Latin from Noto Sans, Arabic shaped by Noto Sans Arabic.
  return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic")};
}

struct StyleSize {
  int pixelSize;
  int weight;
};

StyleSize sizeOf(TextStyle style) {
  switch (style) {
    case TextStyle::bodySmall:
      return {12, 400};
    case TextStyle::bodyMedium:
      return {14, 400};
    case TextStyle::bodyLarge:
      return {16, 400};
    case TextStyle::labelSmall:
      return {11, 500};
    case TextStyle::labelMedium:
      return {12, 500};
    case TextStyle::labelLarge:
      return {14, 500};
    case TextStyle::titleSmall:
      return {14, 500};
    case TextStyle::titleMedium:
      return {16, 500};
    case TextStyle::titleLarge:
      return {22, 400};
    case TextStyle::headlineSmall:
      return {24, 400};
    case TextStyle::headlineMedium:
      return {28, 400};
  }
  return {14, 400};
}

// The factor of every text size; see setTextScale.
double gTextScale = 1.0;

// What a widget's font was set to before the text scale, so that it can be sized again.
constexpr const char* kBasePixelSize = "qvTextPixelSize";
constexpr const char* kBaseWeight = "qvTextWeight";
// The text and background colours given to a widget, for the same reason as its size (below).
constexpr const char* kOwnTextColor = "qvTextColor";
constexpr const char* kOwnFillColor = "qvFillColor";

QFont fontOfSize(int pixelSize, int weight) {
  QFont font;
  font.setFamilies(textFamilies());
  font.setPixelSize(scaledTextSize(pixelSize));
  font.setWeight(static_cast<QFont::Weight>(weight > 0 ? weight : 400));
  return font;
}

QString css(QRgb color) { return QColor(color).name(QColor::HexRgb); }

QString cssRgba(QRgb color, double opacity) {
  const QColor c(color);
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(QString::number(opacity, 'f', 2));
}

const char* kindName(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::filled:
      return "filled";
    case ButtonKind::tonal:
      return "tonal";
    case ButtonKind::outlined:
      return "outlined";
    case ButtonKind::text:
      return "text";
  }
  return "tonal";
}

QColor iconColorOf(ButtonKind kind) {
  switch (kind) {
    case ButtonKind::filled:
      return QColor(colors::onPrimary);
    case ButtonKind::tonal:
      return QColor(colors::onSecondaryContainer);
    case ButtonKind::outlined:
    case ButtonKind::text:
      return QColor(colors::primary);
  }
  return QColor(colors::primary);
}

void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

QPalette lightPalette() {
  QPalette p;
  const QColor text(colors::onSurface);
  p.setColor(QPalette::Window, QColor(colors::pageBackground));
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, QColor(colors::surface));
  p.setColor(QPalette::AlternateBase, QColor(0xFFF1F5F9));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(colors::surface));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(colors::onPrimary));
  p.setColor(QPalette::Highlight, QColor(colors::primary));
  p.setColor(QPalette::HighlightedText, QColor(colors::onPrimary));
  p.setColor(QPalette::Link, QColor(colors::primary));
  p.setColor(QPalette::PlaceholderText, QColor(colors::muted));
  p.setColor(QPalette::ToolTipBase, QColor(0xFF313033));
  p.setColor(QPalette::ToolTipText, QColor(0xFFF4EFF4));
  p.setColor(QPalette::Mid, QColor(colors::cardBorder));
  const QColor faded = withOpacity(colors::onSurface, 0.38);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, faded);
  }
  return p;
}

// Qt aligns a label's text by the direction of the text itself, so English words would stay on
// the left of an Arabic screen, and Arabic names (menu items in Arabic) on the right of an
// English one. Texts that start at the leading edge are pinned to the layout's leading edge
// (an absolute alignment), and moved again when the layout direction changes. Labels and fields
// with any other alignment (centred, or absolute of their own) are left alone.
class LeadingEdgeAligner final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Polish && type != QEvent::LayoutDirectionChange) return false;
    if (auto* label = qobject_cast<QLabel*>(watched)) {
      apply(label, label->alignment(), [label](Qt::Alignment a) { label->setAlignment(a); });
    } else if (auto* field = qobject_cast<QLineEdit*>(watched)) {
      apply(field, field->alignment(), [field](Qt::Alignment a) { field->setAlignment(a); });
    }
    return false;
  }

 private:
  template <typename Set>
  static void apply(QWidget* widget, Qt::Alignment alignment, Set set) {
    const bool absolute = alignment.testFlag(Qt::AlignAbsolute);
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    const Qt::Alignment vertical = alignment & Qt::AlignVertical_Mask;
    // Pinned by this filter: absolute, at one edge, and marked.
    const bool pinned = widget->property(kTurned).toBool() && absolute &&
                        (horizontal == Qt::AlignLeft || horizontal == Qt::AlignRight);
    if (!pinned && (absolute || horizontal != Qt::AlignLeft)) {
      if (widget->property(kTurned).toBool()) widget->setProperty(kTurned, false);
      return;
    }
    const Qt::Alignment edge =
        widget->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    const Qt::Alignment wanted = edge | Qt::AlignAbsolute | vertical;
    if (alignment != wanted) set(wanted);
    widget->setProperty(kTurned, true);
  }

  static constexpr const char* kTurned = "qvPinnedToLeadingEdge";
};

void paintText(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::WindowText, color);
    p.setColor(group, QPalette::Text, color);
  }
  widget->setPalette(p);
}

void paintFill(QWidget* widget, const QColor& color) {
  QPalette p = widget->palette();
  p.setColor(QPalette::Window, color);
  widget->setPalette(p);
}

// The application's style sheet keeps a widget's font and palette as they were when it first
// polished the widget, and gives them back whenever it polishes the widget again, as it does
// when the widget moves into another window: a screen built on its own (with the first page of
// a stack already polished) and then put into the counter's window lost the sizes and colours
// given after that, and the guest display's names turned dark on its navy. Once polished again,
// a widget takes the size and colours given to it once more.
class OwnLookKeeper final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::StyleChange || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (const QVariant size = widget->property(kBasePixelSize); size.isValid()) {
      const QFont font = fontOfSize(size.toInt(), widget->property(kBaseWeight).toInt());
      if (widget->font() != font) widget->setFont(font);
    }
    if (const QVariant text = widget->property(kOwnTextColor); text.isValid()) {
      const QColor color = text.value<QColor>();
      if (widget->palette().color(QPalette::Active, QPalette::WindowText) != color ||
          widget->palette().color(QPalette::Inactive, QPalette::Text) != color) {
        paintText(widget, color);
      }
    }
    if (const QVariant fill = widget->property(kOwnFillColor); fill.isValid()) {
      const QColor color = fill.value<QColor>();
      if (widget->palette().color(QPalette::Window) != color) paintFill(widget, color);
    }
    return false;
  }
};

}  // namespace

QColor withOpacity(QRgb color, double opacity) { return withOpacity(QColor(color), opacity); }

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QFont textFont(TextStyle style, int weight) {
  const StyleSize size = sizeOf(style);
  return fontOfSize(size.pixelSize, weight > 0 ? weight : size.weight);
}

QFont sizedTextFont(int pixelSize, int weight) { return fontOfSize(pixelSize, weight); }

int scaledTextSize(int pixelSize) { return std::max(1, qRound(pixelSize * gTextScale)); }

void setTextStyle(QWidget* widget, TextStyle style, int weight, const QColor& color) {
  const StyleSize size = sizeOf(style);
  setTextSize(widget, size.pixelSize, weight > 0 ? weight : size.weight, color);
}

void setTextSize(QWidget* widget, int pixelSize, int weight, const QColor& color) {
  widget->setProperty(kBasePixelSize, pixelSize);
  widget->setProperty(kBaseWeight, weight);
  widget->setFont(fontOfSize(pixelSize, weight));
  if (color.isValid()) setTextColor(widget, color);
}

double textScaleCap(models::DeviceLayoutMode mode, QSize windowSize) {
  switch (mode) {
    case models::DeviceLayoutMode::phone:
      return 0.9;
    case models::DeviceLayoutMode::tablet:
      return 0.98;
    case models::DeviceLayoutMode::auto_:
      break;
  }
  return std::min(windowSize.width(), windowSize.height()) < 600 ? 0.9 : 1.0;
}

double effectiveTextScale(models::DeviceLayoutMode mode, QSize windowSize, double platformScale) {
  return std::min(platformScale, textScaleCap(mode, windowSize));
}

double textScale() { return gTextScale; }

namespace {

// Sizes a widget and its descendants for the new factor, top-down. A widget set through
// setTextSize() takes its own size again; any other one that still has the size of its parent's
// text (or the application's) takes the new size of that: widgets styled by the application's
// style sheet do not take a changed font from their parent on their own.
void resizeText(QWidget* widget, int inheritedPixelSize, double before) {
  int pixelSize = inheritedPixelSize;
  if (const QVariant own = widget->property(kBasePixelSize); own.isValid()) {
    pixelSize = own.toInt();
    widget->setFont(fontOfSize(pixelSize, widget->property(kBaseWeight).toInt()));
  } else if (inheritedPixelSize > 0) {
    // Qt may have passed the new size on already, to widgets the style sheet leaves alone.
    QFont font = widget->font();
    const int now = scaledTextSize(inheritedPixelSize);
    if (font.pixelSize() != now) {
      if (font.pixelSize() == std::max(1, qRound(inheritedPixelSize * before))) {
        font.setPixelSize(now);
        widget->setFont(font);
      } else {
        pixelSize = 0;  // a size of its own: its descendants are left as they are
      }
    }
  }
  for (QObject* child : widget->children()) {
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) {
      resizeText(w, pixelSize, before);
    }
  }
}

}  // namespace

void setTextScale(double factor) {
  if (factor <= 0 || qFuzzyCompare(factor, gTextScale)) return;
  const double before = gTextScale;
  gTextScale = factor;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QApplication::setFont(textFont(TextStyle::bodyMedium));
  const int applicationPixelSize = sizeOf(TextStyle::bodyMedium).pixelSize;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    resizeText(window, applicationPixelSize, before);
  }
  // Rows painted by delegates measure their texts with textFont(): lay them out again.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
      view->doItemsLayout();
      view->viewport()->update();
    }
  }
}

void setTextColor(QWidget* widget, const QColor& color) {
  widget->setProperty(kOwnTextColor, color);
  paintText(widget, color);
}

QLabel* makeLabel(const QString& text, TextStyle style, int weight, const QColor& color,
                  QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // data is shown as text, never as markup
  setTextStyle(label, style, weight, color);
  return label;
}

QPushButton* makeButton(const QString& text, ButtonKind kind, const QString& iconName,
                        QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  setButtonKind(button, kind, iconName);
  return button;
}

void setButtonKind(QPushButton* button, ButtonKind kind, const QString& iconName) {
  button->setProperty("kind", QString::fromLatin1(kindName(kind)));
  if (!iconName.isEmpty()) button->setIcon(materialIcon(iconName, iconColorOf(kind)));
  button->setCursor(Qt::PointingHandCursor);
  repolish(button);
}

void fillBackground(QWidget* widget, const QColor& color) {
  widget->setProperty(kOwnFillColor, color);
  paintFill(widget, color);
  widget->setAutoFillBackground(true);
}

QFrame* makeCard(QWidget* parent) {
  auto* frame = new QFrame(parent);
  markAsCard(frame);
  return frame;
}

void markAsCard(QFrame* frame) {
  frame->setProperty("card", true);
  repolish(frame);
}

QString lightStyleSheet() {
  QString s = QStringLiteral(R"(
QFrame[card="true"] { background: @surface; border: 1px solid @cardBorder; border-radius: 8px; }
QFrame[appBar="true"] { background: @surface; border: none; border-bottom: 1px solid @cardBorder; }
QScrollArea { background: transparent; border: none; }

QPushButton { border: none; border-radius: 20px; padding: 8px 20px; min-height: 24px;
  background: @secondaryContainer; color: @onSecondaryContainer; qproperty-iconSize: 18px 18px;
  text-align: center; }
QPushButton:hover { background: @tonalHover; }
QPushButton:pressed { background: @tonalPressed; }
QPushButton:disabled { background: @disabledFill; color: @disabledText; }
QPushButton[kind="filled"] { background: @primary; color: @onPrimary; }
QPushButton[kind="filled"]:hover { background: @primaryHover; }
QPushButton[kind="filled"]:pressed { background: @primaryPressed; }
QPushButton[kind="filled"]:disabled { background: @disabledFill; color: @disabledText; }
QPushButton[kind="outlined"] { background: transparent; color: @primary; border: 1px solid @outline;
  padding: 7px 19px; }
QPushButton[kind="outlined"]:hover, QPushButton[kind="text"]:hover { background: @primaryTint; }
QPushButton[kind="outlined"]:pressed, QPushButton[kind="text"]:pressed { background: @primaryTint2; }
QPushButton[kind="outlined"]:disabled { background: transparent; color: @disabledText;
  border-color: @disabledFill; }
QPushButton[kind="text"] { background: transparent; color: @primary; padding: 8px 12px; }
QPushButton[kind="text"]:disabled { background: transparent; color: @disabledText; }
QPushButton[padKey="true"] { qproperty-iconSize: 26px 26px; }
QPushButton[chip="true"] { background: @surface; color: @onSurfaceVariant; border: 1px solid @outline;
  border-radius: 8px; padding: 5px 12px; min-height: 22px; }
QPushButton[chip="true"]:hover { background: @primaryTint; }
QPushButton[chip="true"]:checked { background: @secondaryContainer; color: @onSecondaryContainer;
  border-color: @secondaryContainer; }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, QDateEdit, QTimeEdit {
  background: @surface; color: @onSurface; border: 1px solid @outline; border-radius: 8px;
  padding: 9px 12px; selection-background-color: @primary; selection-color: @onPrimary; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QComboBox:focus, QDateEdit:focus, QTimeEdit:focus { border: 2px solid @primary; padding: 8px 11px; }
QLineEdit:disabled, QComboBox:disabled { color: @disabledText; border-color: @disabledFill; }
QLineEdit { lineedit-password-character: 8226; }
QLineEdit[error="true"] { border: 2px solid @error; padding: 8px 11px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 32px;
  border: none; }
QComboBox::down-arrow { image: url(:/theme/combo_arrow.xpm); width: 16px; height: 16px; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid @cardBorder;
  selection-background-color: @secondaryContainer; selection-color: @onSecondaryContainer; }

QLabel#snackBar { background: #313033; color: #F4EFF4; border-radius: 4px; padding: 14px 16px; }
QToolTip { background: #313033; color: #F4EFF4; border: none; padding: 6px 8px; }
QTabBar::tab { padding: 10px 16px; color: @onSurfaceVariant; border: none;
  border-bottom: 2px solid transparent; background: transparent; }
QTabBar::tab:selected { color: @primary; border-bottom: 2px solid @primary; }
QHeaderView::section { background: @surface; color: @muted; border: none;
  border-bottom: 1px solid @cardBorder; padding: 8px; font-weight: 700; }
QTableView, QListView, QTreeView { background: @surface; border: 1px solid @cardBorder;
  border-radius: 8px; gridline-color: @cardBorder; selection-background-color: @secondaryContainer;
  selection-color: @onSecondaryContainer; }
)");
  const std::pair<const char*, QString> values[] = {
      {"@primaryHover", cssRgba(0xFF1D4ED8, 1.0)},
      {"@primaryPressed", cssRgba(0xFF1E40AF, 1.0)},
      {"@primaryTint2", cssRgba(colors::primary, 0.16)},
      {"@primaryTint", cssRgba(colors::primary, 0.08)},
      {"@tonalHover", cssRgba(0xFFD0D7EE, 1.0)},
      {"@tonalPressed", cssRgba(0xFFC3CBE6, 1.0)},
      {"@disabledFill", cssRgba(colors::onSurface, 0.12)},
      {"@disabledText", cssRgba(colors::onSurface, 0.38)},
      {"@secondaryContainer", css(colors::secondaryContainer)},
      {"@onSecondaryContainer", css(colors::onSecondaryContainer)},
      {"@onSurfaceVariant", css(colors::onSurfaceVariant)},
      {"@onSurface", css(colors::onSurface)},
      {"@onPrimary", css(colors::onPrimary)},
      {"@primary", css(colors::primary)},
      {"@surface", css(colors::surface)},
      {"@cardBorder", css(colors::cardBorder)},
      {"@outline", css(colors::outline)},
      {"@error", css(colors::error)},
      {"@muted", css(colors::muted)},
  };
  // Longer names first, so that no name is replaced inside a longer one.
  for (const auto& [name, value] : values) s.replace(QLatin1String(name), value);
  return s;
}

void applyLightTheme(QApplication& app) {
  initThemeResources();
  for (const char* file : kFontFiles) {
    if (QFile::exists(QString::fromLatin1(file))) {
      QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    }
  }
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setPalette(lightPalette());
  app.setFont(textFont(TextStyle::bodyMedium));
  app.setStyleSheet(lightStyleSheet());
  static LeadingEdgeAligner* aligner = nullptr;
  if (!aligner) {
    aligner = new LeadingEdgeAligner(&app);
    app.installEventFilter(aligner);
    app.installEventFilter(new OwnLookKeeper(&app));
  }
  installDialogFitting(app);
  installInputGuards(app);
}

void applyInterfaceLanguage(const QString& languageCode) {
  const Qt::LayoutDirection direction =
      AppText(languageCode).isArabic() ? Qt::RightToLeft : Qt::LeftToRight;
  if (QGuiApplication::layoutDirection() != direction) {
    QGuiApplication::setLayoutDirection(direction);
  }
}

void followInterfaceLanguage(app::PosStoreScope& scope) {
  auto apply = [&scope] { applyInterfaceLanguage(scope.store().settings().languageCode); };
  watchStore(scope, &scope, {store::RecordKind::settings}, apply);
  apply();
}

}  // namespace ui
