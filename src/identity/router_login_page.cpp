/*
 * Produces a standalone HTML page that forwards a guest to the restaurant's menu link with a time
 * and signature added. The record's link is first normalised and checked to be a web address, then
 * escaped twice, once for the script literal and once for the anchor. The signature is computed in
 * the guest's browser by a script that has to give the same result as wifiHotspotSignature, so the
 * two must change together.
 */
#include "identity/router_login_page.h"

#include "core/text.h"
#include "identity/identity_constants.h"
#include "identity/restaurant_links.h"
#include "identity/restaurant_links_internal.h"
#include "identity/router_login_page_internal.h"
#include "identity/uri_reference.h"

namespace identity {
namespace {

QString unicodeEscape(char16_t c) {
  return QStringLiteral("\\u") + QString::number(c, 16).rightJustified(4, u'0');
}

// A regular-expression class of exactly the characters the program trims, so the script trims
// like the C++ code does (String.prototype.trim leaves U+0085 in place).
QString blankCharacterClass() {
  QString out = QStringLiteral("[");
  // The counter is 32 bits wide because a char16_t would wrap after 0xFFFF and the loop would not
  // end.
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
    if (!core::isTrimmable(static_cast<char16_t>(c))) continue;
    std::uint32_t last = c;
    while (last < 0xFFFF && core::isTrimmable(static_cast<char16_t>(last + 1))) ++last;
    out += unicodeEscape(static_cast<char16_t>(c));
    // Neighbouring characters are written as one "first-last" range to keep the class short.
    if (last > c) out += u'-' + unicodeEscape(static_cast<char16_t>(last));
    c = last;
  }
  return out + u']';
}

bool isWebAddress(const QString& link) {
  const UriReference uri = UriReference::parse(link);
  const QString scheme = core::asciiLower(uri.scheme);
  return uri.valid && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
         uri.hasAuthority && !uri.host.isEmpty();
}

// The script mirrors wifiHotspotSignature() line by line; the constants come from
// identity_constants.h. Math.imul keeps the low 32 bits of each product, and masking to 30 bits
// then gives the same accumulators as the 64-bit products in C++.
QString loginScript(const QString& target) {
  const QString blanks = blankCharacterClass();
  // The payload fields must keep the order used by wifiHotspotSignaturePayload, and the signed
  // timestamp is the same text sent as "ts", so the signature can be recomputed from the address.
  // Missing parameters count as empty text, and "r" is read only when "restaurant" is absent.
  // Setting "ts" and "sig" replaces older values. The "%" numbers are argument places, so new
  // script text must not contain others by accident.
  QString script = QStringLiteral(R"JS(
var quorvelBlanks = /^%1+|%1+$/g;
function quorvelText(value) {
  return value === undefined || value === null ? '' : String(value);
}
function quorvelTrim(value) {
  return quorvelText(value).replace(quorvelBlanks, '');
}
function quorvelLower(value) {
  return value.replace(/[A-Z]/g, function (c) {
    return String.fromCharCode(c.charCodeAt(0) + 32);
  });
}
function quorvelNormalizeMac(value) {
  return quorvelLower(quorvelTrim(value)).replace(/[:\-]/g, '');
}
function quorvelSignature(restaurant, token, mac, ip, timestamp) {
  var payload = [quorvelLower(quorvelTrim(restaurant)), quorvelTrim(token),
    quorvelNormalizeMac(mac), quorvelTrim(ip), quorvelTrim(timestamp)].join('|');
  var first = %2;
  var second = %3;
  for (var i = 0; i < payload.length; i++) {
    var unit = payload.charCodeAt(i);
    first = Math.imul(first ^ unit, %4) & 0x3fffffff;
    second = Math.imul(second + unit, %5) & 0x3fffffff;
  }
  var text = (first >>> 0).toString(36) + (second >>> 0).toString(36);
  while (text.length < 16) {
    text = '0' + text;
  }
  return text;
}
(function () {
  var target = new URL('%6', window.location.href);
  var params = target.searchParams;
  var timestamp = String(Date.now());
  var restaurant = params.get('restaurant');
  if (restaurant === null) {
    restaurant = params.get('r');
  }
  var signature = quorvelSignature(restaurant, params.get('token'), params.get('mac'),
    params.get('ip'), timestamp);
  params.set('ts', timestamp);
  params.set('sig', signature);
  var address = target.toString();
  window.location.replace(address);
  document.addEventListener('DOMContentLoaded', function () {
    var anchor = document.getElementById('open-quorvel');
    if (anchor) {
      anchor.href = address;
    }
  });
})();
)JS");
  // One pass, so that a "%" in the target cannot pick up a later argument.
  return script.arg(blanks, QString::number(kFnvOffsetBasis),
                    QString::number(kHotspotSignatureSeed), QString::number(kFnvPrime),
                    QString::number(kHotspotSignatureMultiplier), _escapeJavaScriptString(target));
}

}  // namespace

std::optional<QString> adminRestaurantLoginHtml(const models::AdminRestaurantRecord& record) {
  // The router link is preferred because it carries the placeholders for the guest's "mac" and
  // "ip"; with the menu link those fields are signed as empty unless it holds them.
  const QString source = core::isBlank(record.quorvelRouterRedirectLink)
                             ? record.customerMenuLink
                             : record.quorvelRouterRedirectLink;
  const QString target = _normalizeAdminQuorvelLink(source);
  // Checked after normalising, on the exact text the page will use. A blank link has become "" and
  // fails here too.
  if (!isWebAddress(target)) return std::nullopt;

  // Both values go in with one arg call, since the script may contain "%2" from a percent escape
  // in the target. The anchor works without the script, but then leads to the unsigned address.
  return QStringLiteral(
             "<!doctype html>\n"
             "<html>\n"
             "<head>\n"
             "<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<title>Quorvel</title>\n"
             "<script>%1</script>\n"
             "</head>\n"
             "<body>\n"
             "<a id=\"open-quorvel\" href=\"%2\">Open Quorvel</a>\n"
             "</body>\n"
             "</html>\n")
      .arg(loginScript(target), _escapeHtmlAttribute(target));
}

QString _escapeJavaScriptString(const QString& text) {
  QString out = text;
  // Backslashes come first, or those added by the later steps would be doubled.
  out.replace(u'\\', QStringLiteral("\\\\"));
  out.replace(u'\'', QStringLiteral("\\'"));
  // Dropping the carriage return makes "\r\n" a single escaped line break.
  out.remove(u'\r');
  out.replace(u'\n', QStringLiteral("\\n"));
  // The literal stands inside <script>: no markup, and no line terminators JavaScript rejects.
  for (const char16_t c : {u'<', u'>', u'&', u'\u2028', u'\u2029'}) {
    out.replace(QChar(c), unicodeEscape(c));
  }
  return out;
}

QString _escapeHtmlAttribute(const QString& text) {
  QString out = text;
  // The ampersand comes first; otherwise "<" would end up as "&amp;lt;" instead of "&lt;".
  out.replace(u'&', QStringLiteral("&amp;"));
  out.replace(u'<', QStringLiteral("&lt;"));
  out.replace(u'>', QStringLiteral("&gt;"));
  out.replace(u'"', QStringLiteral("&quot;"));
  out.replace(u'\'', QStringLiteral("&#39;"));
  return out;
}

}  // namespace identity
