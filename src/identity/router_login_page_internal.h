#pragma once

#include <QString>

// The escapes of the router's login page, for router_login_page.cpp and its tests only.
namespace identity {

// Safe inside a single-quoted script literal, also inside an HTML script element: backslash,
// quote and line breaks escaped, and "<", ">", "&", U+2028 and U+2029 written as \uXXXX.
QString _escapeJavaScriptString(const QString& text);

// Safe inside a double-quoted HTML attribute.
QString _escapeHtmlAttribute(const QString& text);

}  // namespace identity
