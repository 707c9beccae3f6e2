#pragma once

// The program's one light theme: colours, text styles, button kinds, cards, and the application
// wide palette, fonts and style sheet.
//
// Use:
//   ui::applyLightTheme(app);                         // once, after the QApplication exists
//   ui::followInterfaceLanguage(scope);               // right to left while the settings say "ar"
//   auto* title = ui::makeLabel(tr, ui::TextStyle::titleLarge, 900);
//   auto* ok = ui::makeButton("Create Admin", ui::ButtonKind::filled, "shield");
//   auto* card = ui::makeCard();                       // white, 1 px border, radius 8
// Text sizes follow one factor (textScale(), 1 until the app's root sets the cap of its layout
// mode): fonts of textFont() and sizedTextFont() are drawn at it, and widgets whose font was set
// through setTextStyle() or setTextSize() are re-sized when it changes. Set fonts through those,
// not with QWidget::setFont, so they follow.
// Colours are ui::colors::* (QRgb); pass them to QColor where a QColor is needed.
// Right to left, labels and line edits aligned to the start edge turn to the right edge (Qt would
// keep English text on the left); give Qt::AlignAbsolute to keep an alignment as it is.

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

class QApplication;
class QObject;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace app {
class PosStoreScope;
}

namespace models {
enum class DeviceLayoutMode;
}

namespace ui {

namespace colors {
inline constexpr QRgb primary = 0xFF2563EB;  // the seed colour of the scheme
inline constexpr QRgb onPrimary = 0xFFFFFFFF;
inline constexpr QRgb primaryContainer = 0xFFDBE4FF;
inline constexpr QRgb onPrimaryContainer = 0xFF00184A;
inline constexpr QRgb secondaryContainer = 0xFFDEE3F5;  // tonal buttons
inline constexpr QRgb onSecondaryContainer = 0xFF151B2C;
inline constexpr QRgb error = 0xFFBA1A1A;
inline constexpr QRgb pageBackground = 0xFFF8FAFC;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb onSurface = 0xFF1A1B20;
inline constexpr QRgb onSurfaceVariant = 0xFF44464F;
inline constexpr QRgb outline = 0xFF757780;  // text field borders
inline constexpr QRgb cardBorder = 0xFFE2E8F0;
inline constexpr QRgb muted = 0xFF64748B;  // slate 500
inline constexpr QRgb slate600 = 0xFF475569;
inline constexpr QRgb slate700 = 0xFF334155;
inline constexpr QRgb red700 = 0xFFB91C1C;
// What is active, online or in stock.
inline constexpr QRgb success = 0xFF16A34A;
inline constexpr QRgb grey100 = 0xFFF5F5F5;
inline constexpr QRgb grey600 = 0xFF757575;
// Shades of the Material palette that several screens colour their tiles, badges and chips with.
inline constexpr QRgb grey500 = 0xFF9E9E9E;
inline constexpr QRgb red500 = 0xFFF44336;
inline constexpr QRgb orange500 = 0xFFFF9800;
inline constexpr QRgb orange600 = 0xFFFB8C00;
inline constexpr QRgb green500 = 0xFF4CAF50;
inline constexpr QRgb green600 = 0xFF43A047;
inline constexpr QRgb blue600 = 0xFF1E88E5;
inline constexpr QRgb indigo600 = 0xFF3949AB;
}  // namespace colors

// The colour at the given opacity (0..1), e.g. the 12% tints of badges and avatars.
QColor withOpacity(QRgb color, double opacity);
QColor withOpacity(QColor color, double opacity);

// The text styles of the type scale, by their pixel size and default weight.
enum class TextStyle {
  bodySmall,      // 12
  bodyMedium,     // 14
  bodyLarge,      // 16
  labelSmall,     // 11, medium
  labelMedium,    // 12, medium
  labelLarge,     // 14, medium
  titleSmall,     // 14, medium
  titleMedium,    // 16, medium
  titleLarge,     // 22
  headlineSmall,  // 24
  headlineMedium  // 28
};

// The application font in a style at the text scale; `weight` on the 100..900 scale, 0 for the
// style's own.
QFont textFont(TextStyle style, int weight = 0);
// The application font at a pixel size of its own (before the text scale).
QFont sizedTextFont(int pixelSize, int weight = 0);
// A pixel size (before the text scale) as it is drawn now.
int scaledTextSize(int pixelSize);
// Sets a widget's font to a style and, when `color` is valid, its text colour; the font follows
// the text scale.
void setTextStyle(QWidget* widget, TextStyle style, int weight = 0, const QColor& color = {});
// The same with a pixel size of its own (before the text scale).
void setTextSize(QWidget* widget, int pixelSize, int weight = 0, const QColor& color = {});

// The cap a layout mode puts on the text size: phone, or auto on a window whose shorter side is
// below 600, 0.9; tablet 0.98; otherwise 1.
double textScaleCap(models::DeviceLayoutMode mode, QSize windowSize);
// The scale text is drawn at below the app's root: the smaller of the platform's own text scale
// (1 on the desktop, where Qt scales the whole window for the screen instead) and the cap.
double effectiveTextScale(models::DeviceLayoutMode mode, QSize windowSize,
                          double platformScale = 1.0);
double textScale();
// Sets the factor; on a change the application font and every widget font set through
// setTextStyle() or setTextSize() are re-sized, and item views lay their rows out again.
void setTextScale(double factor);
void setTextColor(QWidget* widget, const QColor& color);
// A word-wrapping label in a style.
QLabel* makeLabel(const QString& text, TextStyle style = TextStyle::bodyMedium, int weight = 0,
                  const QColor& color = {}, QWidget* parent = nullptr);

enum class ButtonKind { filled, tonal, outlined, text };
// A button of a kind, with a Material icon (by name) before its text when one is given.
QPushButton* makeButton(const QString& text, ButtonKind kind, const QString& iconName = {},
                        QWidget* parent = nullptr);
void setButtonKind(QPushButton* button, ButtonKind kind, const QString& iconName = {});

// Fills a plain widget's background with a colour (through its palette, without a style sheet
// of its own, which would slow the style of everything inside it).
void fillBackground(QWidget* widget, const QColor& color);

// A white card with a light border and rounded corners.
QFrame* makeCard(QWidget* parent = nullptr);
void markAsCard(QFrame* frame);

// Loads the fonts (Noto Sans, Noto Sans Arabic, Material Icons) and sets the style, palette,
// font and style sheet of the application.
void applyLightTheme(QApplication& app);
// Right to left exactly when the language code is "ar".
void applyInterfaceLanguage(const QString& languageCode);
// Applies the settings' language now and after every change of the scope's store's settings.
void followInterfaceLanguage(app::PosStoreScope& scope);

// The style sheet applyLightTheme installs (for windows made before the theme, and tests).
QString lightStyleSheet();

}  // namespace ui
