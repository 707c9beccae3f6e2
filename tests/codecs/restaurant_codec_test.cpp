/*
 * Checks that restaurant records, from users and branches to tables, printers and directory
 * entries, keep their stored text through a read and a write, and which values replace missing or
 * unusable ones. The first test feeds complete texts through reader and writer and compares the
 * result as text. The others start from partial objects and look at single fields of the record
 * read. Only the branch reader is given a clock, so its missing times become the fixed time below.
 */
#include "codecs/restaurant_codec.h"

#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "codecs/secret_protection.h"
#include "core/json_text.h"

using core::Json;
using namespace codecs;

namespace {

using codecs::testing::j;

// Has to be defined before the clock, which is built from it: objects at this level in one source
// file are initialised in the order they are written.
const core::DateTime kNow = core::DateTime::fromFields(2025, 3, 7, 14, 5, 9, 120);
const core::FixedClock kClock(kNow);

}  // namespace

// Complete records in the stored form read and write back to the same text.
TEST(RestaurantCodecs, CompleteRecordsRoundTripToTheSameText) {
  // The first user has every field filled, the second has them empty. An empty cloudRole that was
  // stored stays empty, although a missing one reads as staff. The order of rights and branch ids
  // is kept.
  const char* users[] = {
      R"({"id":"admin-1","name":"Sara","pin":"local-v3:0123456789abcdef0123456789abcdef:)"
      R"(ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff","rights":)"
      R"(["admin","menu"],"cloudEmail":"sara@example.com","cloudUid":"uid-9","cloudRole":)"
      R"("owner","cloudActive":false,"cashierNumber":"07","branchIds":["branch-2","branch-main"]})",
      R"({"id":"","name":"","pin":"","rights":[],"cloudEmail":"","cloudUid":"","cloudRole":"",)"
      R"("cloudActive":true,"cashierNumber":"","branchIds":[]})",
  };
  for (const char* text : users) {
    EXPECT_EQ(core::compactJson(userToJson(*userFromJson(j(text)))), QString::fromUtf8(text));
  }

  // The Arabic name has to be written as it is, not as escape sequences. One time has no zone and
  // three fraction digits, the other ends in Z with six, and each keeps its form. Both counters
  // have a settings entry because the reader would add a missing one and the text would then
  // differ.
  const char* branch =
      R"({"id":"branch-2","name":"Airport","code":"AP","address":"Terminal 1","phone":"+968 1",)"
      R"("legalNameArabic":"مطعم","taxRegistrationNumber":"OM123","commercialRegistrationNumber":)"
      R"("CR9","active":false,"cashCounters":["1","Bar"],"cashCounterSettings":{"1":{"counter":)"
      R"("1","drawerName":"Drawer A","drawerCommand":"ESC p","drawerPulseEnabled":false},"Bar":)"
      R"({"counter":"Bar","drawerName":"","drawerCommand":"","drawerPulseEnabled":true}},)"
      R"("selectedCashCounter":"Bar","createdAt":"2024-01-02T03:04:05.006",)"
      R"("updatedAt":"2024-02-03T04:05:06.007008Z"})";
  EXPECT_EQ(core::compactJson(branchToJson(*branchFromJson(j(branch), kClock))),
            QString::fromUtf8(branch));

  // A free table still carries activeTicketId, as an explicit null, so the writer may not leave
  // the key out.
  const char* tables[] = {
      R"({"id":"table-1","name":"T1","section":"Patio","seats":4,"locationId":"loc-2",)"
      R"("branchId":"branch-2","status":"needsPayment","activeTicketId":"ticket-5"})",
      R"({"id":"table-2","name":"","section":"","seats":0,"locationId":"loc1",)"
      R"("branchId":"branch-main","status":"available","activeTicketId":null})",
  };
  for (const char* text : tables) {
    EXPECT_EQ(core::compactJson(tableToJson(*tableFromJson(j(text)))), QString::fromUtf8(text));
  }

  const char* location = R"({"id":"loc-2","name":"Hall","address":"Road 1","taxNumber":"T-1",)"
                         R"("branchId":"branch-2","active":false})";
  EXPECT_EQ(core::compactJson(locationToJson(*locationFromJson(j(location)))),
            QString::fromUtf8(location));
  const char* printer =
      R"({"id":"printer-bar","name":"Bar","systemPrinterName":"EPSON TM-T20","branchId":"b"})";
  EXPECT_EQ(core::compactJson(printerToJson(*printerFromJson(j(printer)))),
            QString::fromUtf8(printer));
  const char* account = R"({"restaurantName":"Dar","ownerName":"Ali","email":"a@b.c",)"
                        R"("phone":"1","address":"Muscat","domain":"https://dar.example"})";
  // The account reader returns the record itself, not a pointer, so nothing is dereferenced here.
  EXPECT_EQ(core::compactJson(restaurantAccountToJson(restaurantAccountFromJson(j(account)))),
            QString::fromUtf8(account));

  // The reset hash is a fixed protected text, so the test also notices a change in the protection
  // format that would make existing records unreadable.
  const char* directory =
      R"({"id":"rest-1","restaurantName":"Dar","ownerName":"Ali","email":"a@b.c","phone":"1",)"
      R"("address":"Muscat","domain":"https://dar.example","firestorePath":"restaurants/dar",)"
      R"("registrationRequestId":"req-1","customerMenuLink":"https://q.example/quorvel?r=dar",)"
      R"("quorvelRouterRedirectLink":"https://q.example/r","quorvelEnabled":true,)"
      R"("adminPinResetHash":"protected-v1:admin-pin-reset-hash:883973fbf2826866:WHcHa_IiZpiH0_)"
      R"(TCD-RbfLWaAr8YXmNWG4i5mHgI26F6AZIRqxUHywpcjg4d3mimJbKVvjCzMsqWGYYt1f7hCN0D5emcM98THzp_)"
      R"(9dxbJwmEasPaCZjI4LUj0iQU87ZwJluyKmSuXYGbow==","adminPinResetIssuedAt":)"
      R"("2025-01-01T10:00:00.000","adminPinResetAppliedAt":null})";
  const auto record = adminRestaurantFromJson(j(directory));
  // The record in memory holds the opened hash, not the text that was stored.
  EXPECT_EQ(record->adminPinResetHash,
            u"local-v3:00000000000000000000000000000000:"
            u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  // The reset has been issued and its applied time is null, which makes it pending.
  EXPECT_TRUE(record->hasPendingAdminPinReset());
  // The hash is protected afresh on writing, so equal text requires that the same hash gives the
  // same protected text every time.
  EXPECT_EQ(core::compactJson(adminRestaurantToJson(*record)), QString::fromUtf8(directory));
}

TEST(RestaurantCodecs, UserFallbacks) {
  const auto user =
      userFromJson(j(R"({"cloudActive":"false","rights":["menu","menu","admin"],"pin":7})"));
  EXPECT_EQ(user->cloudRole, u"staff");
  // The text "false" is not a boolean, so the default of true applies.
  EXPECT_TRUE(user->cloudActive);
  // A number is not converted into text: the pin becomes empty, not "7".
  EXPECT_EQ(user->pin, u"");
  EXPECT_EQ(user->rights.size(), 2u);
  // The repeated right is dropped and the order of first appearance is kept.
  EXPECT_EQ(core::compactJson(userToJson(*user)["rights"]), u"[\"menu\",\"admin\"]");
  EXPECT_TRUE(user->branchIds.empty());
  // Not an object at all: every default.
  EXPECT_EQ(userFromJson(j("[1]"))->cloudRole, u"staff");
}

TEST(RestaurantCodecs, BranchFallbacksAndCounterSettings) {
  auto branch = branchFromJson(j(R"({"id":""})"), kClock);
  // An empty id is replaced by the main branch's id. An empty name, checked further down, is kept,
  // and only a missing one becomes Main Branch.
  EXPECT_EQ(branch->id, u"branch-main");
  EXPECT_EQ(branch->name, u"Main Branch");
  // A branch is never left without a counter here: with none stored it gets counter 1, which is
  // also the selected one.
  EXPECT_EQ(branch->cashCounters, QStringList{"1"});
  EXPECT_EQ(branch->selectedCashCounter, u"1");
  EXPECT_EQ(branch->createdAt, kNow);
  EXPECT_EQ(branch->updatedAt, kNow);
  EXPECT_TRUE(branch->active);

  branch = branchFromJson(j(R"({"id":"b2","name":"","createdAt":"yesterday"})"), kClock);
  EXPECT_EQ(branch->name, u"");
  // An unreadable date is treated like a missing one and takes the clock's time.
  EXPECT_EQ(branch->createdAt, kNow);

  // Keys are trimmed and blank ones dropped, so seven entries shrink to four: " 2 " and "2" meet
  // under one key, and the two blank keys disappear.
  const auto settings = cashCounterSettingsMapFromJson(j(R"({
      " 2 ": {"drawerName":"Front"},
      "": {"drawerName":"dropped"},
      "  ": {"drawerName":"dropped too"},
      "3": {"counter":"  Three ","drawerPulseEnabled":false},
      "4": {"counter":"   "},
      "5": 9,
      "2": {"drawerName":"Later wins"}})"));
  // Stops the test on a wrong size, since at() throws for a key that is not there.
  ASSERT_EQ(settings.size(), 4u);
  EXPECT_EQ(settings.at("2")->counter, u"2");
  EXPECT_EQ(settings.at("2")->drawerName, u"Later wins");
  EXPECT_TRUE(settings.at("2")->drawerPulseEnabled);
  // The entry keeps its own trimmed counter name even though it differs from its key. For key 4
  // the name is blank, so the key is used.
  EXPECT_EQ(settings.at("3")->counter, u"Three");
  EXPECT_FALSE(settings.at("3")->drawerPulseEnabled);
  EXPECT_EQ(settings.at("4")->counter, u"4");
  // A value that is not an object still yields an entry, filled with defaults.
  EXPECT_EQ(settings.at("5")->drawerName, u"");
  EXPECT_TRUE(cashCounterSettingsMapFromJson(j("[1,2]")).empty());

  // The branch keeps one entry per counter, looked up by counter name.
  branch = branchFromJson(j(R"({"id":"b3","cashCounters":[" A ","B","A",""],
      "cashCounterSettings":{"A":{"drawerName":" Top "},"Z":{"drawerName":"gone"}},
      "selectedCashCounter":" Z "})"),
                          kClock);
  // Names are trimmed before duplicates are removed, so " A " and "A" become one, and the blank
  // name is dropped.
  EXPECT_EQ(branch->cashCounters, (QStringList{"A", "B"}));
  // Settings for Z go because no such counter exists, and B gains a default entry, which again
  // makes two.
  ASSERT_EQ(branch->cashCounterSettings.size(), 2u);
  EXPECT_EQ(branch->cashCounterSettings.at("A")->drawerName, u"Top");
  EXPECT_EQ(branch->cashCounterSettings.at("B")->drawerName, u"");
  // The selection is trimmed but kept even though Z is not a counter. activeCashCounter() resolves
  // it to an existing one, here A.
  EXPECT_EQ(branch->selectedCashCounter, u"Z");
  EXPECT_EQ(branch->activeCashCounter(), u"A");
}

TEST(RestaurantCodecs, TableLocationPrinterAndAccountFallbacks) {
  auto table = tableFromJson(j(R"({"status":"Seated","seats":"6","activeTicketId":""})"));
  EXPECT_EQ(table->locationId, u"loc1");
  EXPECT_EQ(table->branchId, u"branch-main");
  EXPECT_EQ(table->status, models::TableStatus::available);
  EXPECT_EQ(table->seats, 6);
  // An empty ticket id means no ticket, whereas the two spaces checked next are kept as an id,
  // untrimmed.
  EXPECT_FALSE(table->activeTicketId.has_value());
  table = tableFromJson(j(R"({"activeTicketId":"  "})"));
  EXPECT_EQ(table->activeTicketId, QStringLiteral("  "));

  const auto location = locationFromJson(j(R"({"active":1,"branchId":null})"));
  // The number 1 is not a boolean, so this is the default of true and not a conversion.
  EXPECT_TRUE(location->active);
  EXPECT_EQ(location->branchId, u"branch-main");
  EXPECT_EQ(printerFromJson(j("{}"))->branchId, u"branch-main");

  const auto account = restaurantAccountFromJson(j(R"({"email":5,"domain":"d"})"));
  EXPECT_EQ(account.email, u"");
  EXPECT_EQ(account.domain, u"d");
  EXPECT_EQ(restaurantAccountFromJson(j("null")).restaurantName, u"");
}

TEST(RestaurantCodecs, DirectoryRecordSecretHandling) {
  models::AdminRestaurantRecord record;
  record.id = QStringLiteral("rest-2");
  record.adminPinResetHash = QStringLiteral("local-v3:abc:def");
  const Json written = adminRestaurantToJson(record);
  // Looks for the hash's prefix in the whole text, so it must not appear under any key.
  EXPECT_FALSE(core::compactJson(written).contains(u"local-v3"));
  EXPECT_EQ(adminRestaurantFromJson(written)->adminPinResetHash, u"local-v3:abc:def");
  // The key has to exist even for an unset time, because looking up a missing key in a const Json
  // is not allowed.
  EXPECT_TRUE(written["adminPinResetIssuedAt"].is_null());

  // A plain hash of an older snapshot reads as it is; a protected text of another purpose, or an
  // altered one, stays in its stored form and is written back unchanged.
  EXPECT_EQ(adminRestaurantFromJson(j(R"({"adminPinResetHash":"local-v3:x"})"))->adminPinResetHash,
            u"local-v3:x");
  // Protects the same plain text as above, so the purpose is the only thing that differs.
  const QString foreign =
      protectLocalSecret(QStringLiteral("local-v3:abc:def"), QString::fromUtf16(kApiKeyPurpose));
  Json stored = Json::object();
  stored["adminPinResetHash"] = core::toStd(foreign);
  const auto kept = adminRestaurantFromJson(stored);
  EXPECT_EQ(kept->adminPinResetHash, foreign);
  // Matching the stored text shows that the value was not protected a second time on the way out.
  EXPECT_EQ(adminRestaurantToJson(*kept)["adminPinResetHash"], core::toStd(foreign));

  const auto defaults = adminRestaurantFromJson(j(R"({"quorvelEnabled":"true",
      "adminPinResetIssuedAt":"","adminPinResetAppliedAt":"not a date"})"));
  EXPECT_FALSE(defaults->quorvelEnabled);
  // Unusable reset times stay unset. Falling back to now, as the branch times do, would make it
  // look as if a reset had been issued.
  EXPECT_FALSE(defaults->adminPinResetIssuedAt.has_value());
  EXPECT_FALSE(defaults->adminPinResetAppliedAt.has_value());
}
