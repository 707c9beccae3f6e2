#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// The two window sizes every screen is looked at in: a phone and the counter PC.
struct ScreenSize {
  int width;
  int height;
  const char* name;
};
inline constexpr ScreenSize kPhone{390, 844, "390x844"};
inline constexpr ScreenSize kCounter{1366, 768, "1366x768"};

// Resizes the widget, lets pending layout and paint events run, and saves what it shows as
// <build folder>/screenshots/<name>.png. Returns the file written (empty when saving failed).
// The pictures are for people to look at; tests never compare them.
QString saveScreenshot(QWidget& widget, const QString& name, ScreenSize size);

}  // namespace testsupport
