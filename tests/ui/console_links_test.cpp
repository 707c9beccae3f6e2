/*
 * Checks how a restaurant's web link and its phone-menu link are worked out from a record whose
 * fields may be empty or written in several forms. The first test runs a table of records through
 * restaurantWebLink and quorvelLink; the second calls the helpers for query values, route codes
 * and slashes directly. The two links are expected separately, because a record can hold enough
 * for the first and still give "-" for the second.
 */
#include "ui/screens/console_links.h"

#include <gtest/gtest.h>

#include "support/qstring_print.h"

namespace {

using models::AdminRestaurantRecord;
using ui::console::quorvelLink;
using ui::console::restaurantWebLink;

// The text is read as UTF-8 because one case has an Arabic name. The router link comes last with a
// default, as only two cases set it.
AdminRestaurantRecord record(const char* id, const char* name, const char* path, const char* domain,
                             const char* menuLink, const char* routerLink = "") {
  AdminRestaurantRecord r;
  r.id = QString::fromUtf8(id);
  r.restaurantName = QString::fromUtf8(name);
  r.firestorePath = QString::fromUtf8(path);
  r.domain = QString::fromUtf8(domain);
  r.customerMenuLink = QString::fromUtf8(menuLink);
  r.quorvelRouterRedirectLink = QString::fromUtf8(routerLink);
  return r;
}

TEST(ConsoleLinksTest, BothLinksFromWhateverTheRecordHolds) {
  const struct {
    const char* what;
    AdminRestaurantRecord record;
    const char* web;
    const char* menu;
  } cases[] = {
      {"the main path gives no code: the domain's restaurant page gives root and code",
       record("id-1", "Grill", "restaurants/main", "https://grill.example/r/Grill-House/",
              "https://grill.example/quorvel?tokenHash=h1"),
       "https://grill.example/r/grill-house",
       "https://grill.example/quorvel?restaurant=grill-house&tokenHash=h1"},
      {"a two-word path with capitals, no address field: the default root",
       record("id-2", "Grill", "restaurants/Grill House", "", ""),
       "https://quorvel.app/r/grillhouse", "-"},
      {"the code only in the fragment's query of the phone-menu link",
       record("", "", "", "", "https://menu.example/#/quorvel?restaurant=Cafe-9&tokenHash=abc"),
       "https://menu.example/r/cafe-9",
       "https://menu.example/quorvel?restaurant=cafe-9&tokenHash=abc"},
      {"a name of Arabic letters and no id: no code, no links",
       record("", "مطعم", "", "", "https://menu.example/quorvel?tokenHash=abc"), "-", "-"},
      {"a phone-menu link without token hash or token; the site's host is no \"/quorvel\" page",
       record("", "", "", "https://quorvel.app/quorvel?restaurant=abc", ""),
       "https://quorvel.app/r/abc", "-"},
      {"the hash is form-encoded again after decoding",
       record("x", "", "restaurants/abc", "", "https://m.example/quorvel?tokenHash=a%20b%2Bc"),
       "https://m.example/r/abc", "https://m.example/quorvel?restaurant=abc&tokenHash=a+b%2Bc"},
      {"the operator's page and trailing slashes are cut from the root; the path gives the code",
       record("x", "", "restaurants/abc", "https://ops.example/qv-admin_secret///", ""),
       "https://ops.example/r/abc", "-"},
      {"the code in the short query key, the root before the query",
       record("x", "", "", "https://a.example/?r=Zed", ""), "https://a.example/r/zed", "-"},
      {"a bare domain on the service's host",
       record("x", "", "", "quorvel.app/r/abc/", "quorvel.app/quorvel?restaurant=abc&tokenHash=t"),
       "quorvel.app/r/abc", "quorvel.app/quorvel?restaurant=abc&tokenHash=t"},
      {"a hash-route restaurant page: code from the fragment, root before it",
       record("", "", "", "https://h.example/#/r/Blue_Bay", ""), "https://h.example/r/bluebay",
       "-"},
      {"\"-\" counts as empty; a path outside restaurants/ gives nothing: the id is the code",
       record(" Rest_1 ", "Other", "clients/abc", "-", "-",
              "https://router.example/quorvel?token=&tokenHash=zz"),
       "https://router.example/r/rest1", "-"},
      {"the router link is the last source of the code and root",
       record("", "", "", "", "", "https://r.example/quorvel?restaurant=Late&tokenHash=q"),
       "https://r.example/r/late", "-"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the text in `what` tells which one
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(restaurantWebLink(c.record), QString::fromUtf8(c.web)) << c.what;
    EXPECT_EQ(quorvelLink(c.record), QString::fromUtf8(c.menu)) << c.what;
  }
}

TEST(ConsoleLinksTest, QueryValuesAndRouteCodes) {
  using namespace ui::console;
  // A blank query value falls back to the fragment's, which is returned as written.
  EXPECT_EQ(
      queryValueFromLink("https://a.example/?restaurant=%20#/x?restaurant=%20B%20", "restaurant"),
      " B ");
  EXPECT_EQ(queryValueFromLink("https://a.example/#/x?", "restaurant"), "");
  // The port is not a number, so the address is invalid as a whole and its query is not read,
  // although it holds the key.
  EXPECT_EQ(queryValueFromLink("http://a.example:port/?restaurant=b", "restaurant"), "");
  // Only the segment after "/r/" counts: " Ab.C " loses its spaces and its dot and is put in lower
  // case, and "/menu" is left out.
  EXPECT_EQ(routeCodeFromPath("/x/r/ Ab.C /menu"), "abc");
  EXPECT_EQ(routeCodeFromPath("/x/r/"), "");
  EXPECT_EQ(routeCodeFromFirestorePath("restaurants"), "");
  // The doubled and outer slashes change nothing: "main" still gives no code.
  EXPECT_EQ(routeCodeFromFirestorePath("/restaurants//main/"), "");
  // Lower case, hyphen and digit stay; the underscore, the spaces and the non-ASCII letter are
  // dropped.
  EXPECT_EQ(safeRouteCode(" A-b_9 Ü"), "a-b9");
  // The outer spaces have to go as well, or the last one would hide the slashes from the trimming.
  EXPECT_EQ(trimTrailingSlash(" x/// "), "x");
}

}  // namespace
