#pragma once

#include <QByteArray>

namespace http {

// The two built-in pages, each one self-contained HTML document (styles and script inline).
const QByteArray& orderingPageHtml();  // GET "/" and "/menu"
const QByteArray& displayPageHtml();   // GET "/customer-display"

}  // namespace http
