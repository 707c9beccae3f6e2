/*
 * Checks how an in-memory point-of-sale store encodes and matches PINs, signs users in and out,
 * locks after wrong guesses, and decides who may add, change or remove users. The store tests
 * build a fresh SeededStore, place users in it directly through store::internals or let the store
 * create them, and choose an actor by login or setCurrentUser. A NotificationLog attached after
 * the setup then counts just the changes under test. Results are compared both with what the call
 * returns and with the user objects, which the tests share with the store by pointer. Refusals for
 * missing rights or a last administrator also write a sentence to settings().backupStatus, so they
 * count as one notification, while invalid input gives none.
 */
#include <gtest/gtest.h>

#include <functional>

#include "store/pin_hash_internal.h"
#include "support/store_fixtures.h"
#include "support/store_internals.h"

namespace {

using store::ChangeReach;
using store::InMemoryPosStore;
using store::RecordKind;
using UserRefusal = store::InMemoryPosStore::UserRefusal;
using store_test::NotificationLog;
using store_test::SeededStore;
using store_test::user;

// Computed once outside the program (python3 hashlib: SHA-256 chain of 1200 rounds; the v2 pair
// of modular sums and FNV-1a 64 over the salted text), written here as literals.
constexpr char kSaltA[] = "00112233445566778899aabbccddeeff";
// The seven values start over when used up: two rounds give 14 bytes, then 03 and 0e complete the
// 16 bytes, or 32 hex digits.
constexpr char kSaltSeq[] = "030e0f5c412359030e0f5c412359030e";  // bytes 3,14,15,92,65,35,89,...
constexpr char kV3_1234_A[] =
    "local-v3:00112233445566778899aabbccddeeff:"
    "e439bb6570f30ea3097163dce7ede7d7dfd7859b6f662fd9816ff2d5046b9b24";
constexpr char kV3_987654_Seq[] =
    "local-v3:030e0f5c412359030e0f5c412359030e:"
    "be218a5b984a8f64fb91e55e4e7277d83419db0e97de41c1b058eb36440871d0";
constexpr char kV3_0000_Seq[] =
    "local-v3:030e0f5c412359030e0f5c412359030e:"
    "ff210df916a5d472a3c4919dab4d977c847b57516b86fce9b17ca693db85ddef";

// One PIN with its two older encodings. Neither older encoder takes a salt argument, so the text
// depends on the PIN alone and can be compared as a fixed literal.
struct LegacyVector {
  const char* pin;
  const char* v2;
  const char* v1;
};
// Other tests pick rows by index: row 0 must stay the PIN 1234 and row 1 the PIN 987654, or the
// matching and login cases below compare a hash with the wrong PIN.
constexpr LegacyVector kLegacy[] = {
    {"1234", "local-v2:2d6ae39227e75b29", "local-v1:30e0bfbebde93627"},
    {"987654", "local-v2:337b1f950ec6a3f1", "local-v1:076b7fd4e5ca5a5e"},
    {"0000", "local-v2:15c6f7a427c485ef", "local-v1:f82d0bc7bb9edf67"},
};

// Makes a user who holds exactly the listed rights, in the listed order. The PIN text is stored as
// given, so a caller can pass a plain PIN or a finished hash. The returned pointer is the same
// object the store later holds, which lets a test read changes straight from it.
std::shared_ptr<models::AppUser> staffWith(const QString& id, const QString& pin,
                                           std::initializer_list<const char*> rights) {
  auto u = user(id, pin);
  for (const char* r : rights) u->rights.insert(QString::fromLatin1(r));
  return u;
}

// Puts the users into the store, in order (a seeded store has none).
void putUsers(InMemoryPosStore& s, std::initializer_list<std::shared_ptr<models::AppUser>> users) {
  // This path does not go through addUser, so it works with nobody signed in, keeps the PIN text
  // unencoded and accepts two users with the same id. Several tests depend on each of these.
  for (const auto& u : users) store::internals(s).insert(u);
}

// --- PIN forms ---------------------------------------------------------------------------------

TEST(PinForms, CurrentFormMatchesTheReferenceVectors) {
  EXPECT_EQ(store::_encodePinV3("1234", kSaltA), kV3_1234_A);
  EXPECT_EQ(store::_encodePinV3(" 987654 ", kSaltSeq), kV3_987654_Seq);  // the PIN is trimmed
  EXPECT_EQ(store::_encodePinV3("0000", kSaltSeq), kV3_0000_Seq);
  // The length is fixed by the format: 9 characters for "local-v3:", 32 for the salt, 1 for the
  // colon and 64 for the SHA-256 digest, 106 in all.
  EXPECT_EQ(QString(kV3_1234_A).size(), 106);
  // section(':', 2) keeps what follows the second colon, which is the bare digest. The salt comes
  // first in this call, while _encodePinV3 takes the PIN first; both are strings, so a swap would
  // compile.
  EXPECT_EQ(store::_repeatedSha256(kSaltA, "1234"), QString(kV3_1234_A).section(':', 2));
}

TEST(PinForms, LegacyFormsMatchTheReferenceVectors) {
  for (const auto& v : kLegacy) {
    EXPECT_EQ(store::_encodePinV2(v.pin), v.v2) << v.pin;
    EXPECT_EQ(store::_encodeLegacyPin(v.pin), v.v1) << v.pin;
    // 9 characters of prefix and 16 hex digits for a 64-bit value make 25.
    EXPECT_EQ(QString(v.v2).size(), 25);
  }
}

TEST(PinForms, EncodingDrawsSixteenRandomBytesAsTheSalt) {
  // Seven values are fewer than the sixteen bytes needed, so the expected salt also depends on the
  // sequence wrapping round.
  core::SequenceRandom random({3, 14, 15, 92, 65, 35, 89});
  EXPECT_EQ(store::_randomHexBytes(random), kSaltSeq);

  auto clock = std::make_shared<core::FixedClock>(store_test::fixedStart());
  auto s = InMemoryPosStore::seeded({.clock = clock,
                                     .ids = nullptr,
                                     .random = std::make_shared<core::SequenceRandom>(
                                         std::vector<std::uint32_t>{3, 14, 15, 92, 65, 35, 89})});
  // The match holds because this encoding is the first to draw from the generator. If seeding the
  // store took even one value before it, the salt would begin with 0e0f instead of 030e and the
  // whole hash would differ.
  EXPECT_EQ(store::internals(*s)._encodePin("987654"), kV3_987654_Seq);

  // With the system generator two encodings of one PIN differ, and both verify it.
  auto real = InMemoryPosStore::seeded();
  const QString a = store::internals(*real)._encodePin("2468");
  const QString b = store::internals(*real)._encodePin("2468");
  EXPECT_NE(a, b);
  EXPECT_TRUE(store::_pinMatches("2468", a));
  EXPECT_TRUE(store::_pinMatches("2468", b));
  EXPECT_FALSE(store::_pinHashNeedsUpgrade(a));
}

// The rule is four to six ASCII digits with no trimming, so " 1234" fails here. Callers that
// accept blanks, such as addUser with " 4321 ", have to trim before they ask. The full-width row
// guards against a check by QChar::isDigit, which would accept those digits.
TEST(PinForms, ValidPins) {
  const std::pair<const char*, bool> cases[] = {
      {"1234", true},  {"12345", true}, {"123456", true}, {"123", false},      {"1234567", false},
      {"12a4", false}, {"", false},     {" 1234", false}, {"１２３４", false},  // full-width digits
  };
  for (const auto& [pin, valid] : cases) {
    // fromUtf8 decodes the full-width row into four characters, so it is refused for the kind of
    // digit and not for its length.
    EXPECT_EQ(store::StoreInternals::_isValidPin(QString::fromUtf8(pin)), valid) << pin;
  }
}

TEST(PinForms, Matching) {
  // The bare digest is needed to build a stored text whose salt is empty but whose digest is
  // right.
  const QString digest = QString(kV3_1234_A).section(':', 2);
  struct Case {
    const char* name;
    QString pin;
    QString stored;
    bool matches;
    // Depends on the stored text alone. A wrong PIN against an older form still reports true, so
    // login has to check the match before it replaces a hash.
    bool needsUpgrade;
  };
  // The malformed rows keep the current prefix but break one part: no digest, no salt, a fourth
  // part, or a last digit changed from 4 to 5. None of them matches, and none asks for an upgrade,
  // because the prefix already marks them as the current form. Text without a known prefix is
  // treated as a plain PIN, with blanks around it ignored.
  const Case cases[] = {
      {"current", "1234", kV3_1234_A, true, false},
      {"current, blanks around", "1234", QString("  ") + kV3_1234_A + "\n", true, false},
      {"current, wrong PIN", "1235", kV3_1234_A, false, false},
      {"current, empty digest", "1234", QString("local-v3:") + kSaltA + ":", false, false},
      {"current, empty salt", "1234", "local-v3::" + digest, false, false},
      {"current, fourth part", "1234", QString(kV3_1234_A) + ":x", false, false},
      {"current, altered digest", "1234", QString(kV3_1234_A).chopped(1) + "5", false, false},
      {"second legacy", "1234", kLegacy[0].v2, true, true},
      {"second legacy, wrong PIN", "0000", kLegacy[0].v2, false, true},
      {"first legacy", "987654", kLegacy[1].v1, true, true},
      {"first legacy, wrong PIN", "1234", kLegacy[1].v1, false, true},
      {"plain", "4321", " 4321 ", true, true},
      {"plain, wrong PIN", "4322", "4321", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store::_pinMatches(c.pin, c.stored), c.matches) << c.name;
    EXPECT_EQ(store::_pinHashNeedsUpgrade(c.stored), c.needsUpgrade) << c.name;
  }
}

// --- Login -------------------------------------------------------------------------------------

TEST(Login, OlderFormsLogInAndAreReplacedByTheCurrentForm) {
  // The three stored texts all stand for the PIN 1234, so one login call serves every row.
  const std::pair<const char*, QString> cases[] = {
      {"plain", "1234"},
      {"second legacy", kLegacy[0].v2},
      {"first legacy", kLegacy[0].v1},
  };
  for (const auto& [name, stored] : cases) {
    SeededStore s;
    putUsers(*s, {user("u1", stored)});
    NotificationLog log(*s);
    EXPECT_TRUE(s->login(" 1234 ")) << name;
    EXPECT_EQ(s->currentUser(), s->users()[0]) << name;
    // Signing in and replacing the stored hash reach listeners as one change, not two.
    EXPECT_EQ(log.count(), 1) << name;
    // A copy is taken because the user object is live: a reference would follow a second
    // replacement and the comparison after the next login would prove nothing.
    const QString upgraded = s->users()[0]->pin;
    EXPECT_TRUE(upgraded.startsWith("local-v3:")) << name;
    EXPECT_EQ(upgraded.size(), 106) << name;
    EXPECT_TRUE(store::_pinMatches("1234", upgraded)) << name;
    // A current-form hash is left as it is at the next login.
    s->logout();
    EXPECT_TRUE(s->login("1234")) << name;
    EXPECT_EQ(s->users()[0]->pin, upgraded) << name;
  }
}

TEST(Login, WhoIsSignedIn) {
  SeededStore s;
  auto elsewhere = user("elsewhere", "1111");
  // A user with branch ids may sign in only at those branches. The other three have an empty set,
  // which means every branch.
  elsewhere->branchIds.insert("branch-2");
  auto first = user("first", "2222");
  auto second = user("second", "2222");
  auto here = user("here", "1111");
  putUsers(*s, {elsewhere, first, second, here});

  EXPECT_TRUE(s->login("2222"));
  EXPECT_EQ(s->currentUser(), first);  // the earlier of two users with one PIN
  EXPECT_TRUE(s->login("1111"));
  EXPECT_EQ(s->currentUser(), here);  // the earlier one may not use the active branch

  // Attached after the two logins above, so the counts below start from zero.
  NotificationLog log(*s);
  EXPECT_FALSE(s->login("   "));
  EXPECT_EQ(s->currentUser(), nullptr);  // an empty PIN signs out
  EXPECT_EQ(log.count(), 1);
  EXPECT_TRUE(s->login("1111"));
  EXPECT_FALSE(s->login("9999"));
  EXPECT_EQ(s->currentUser(), nullptr);  // so does a wrong one
  // One notification for the blank PIN, one for the good login and one for the wrong PIN make
  // three.
  EXPECT_EQ(log.count(), 3);
}

TEST(Login, TenWrongPinsInARowLockTheLoginForAMinute) {
  SeededStore s;
  putUsers(*s, {user("u1", "1234")});
  // Kept to show later that wrong PINs below the limit leave the status line untouched.
  const QString initialStatus = s->settings().backupStatus;

  // Nine wrong PINs and a right one: the count starts again.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(s->login("0000"));
  // If the empty PIN counted, it would be the tenth failure and the right PIN on the next line
  // would be refused.
  EXPECT_FALSE(s->login(""));  // an empty PIN is not a guess
  EXPECT_TRUE(s->login("1234"));
  // Without a reset by the successful login these would be failures ten to eighteen and the lock
  // would have set in at the first of them.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(s->login("0000"));
  EXPECT_EQ(s->settings().backupStatus, initialStatus);
  EXPECT_TRUE(s->login("1234"));

  // A right PIN that may not use the branch is no success either.
  auto elsewhere = user("elsewhere", "5555");
  elsewhere->branchIds.insert("branch-2");
  putUsers(*s, {elsewhere});
  // Nine failures here, so the next login, with a PIN that matches a user of another branch, is
  // the tenth and sets the lock.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(s->login("0000"));
  NotificationLog log(*s);
  // The result is kept because login returns more than yes or no: it also carries the reason for
  // the refusal and the sentence shown to the user.
  const auto locking = s->login("5555");
  EXPECT_TRUE(locking.refusedFor(UserRefusal::kLocked));
  EXPECT_EQ(locking.sentence(), "Too many wrong PINs. Try again in 60 seconds.");
  EXPECT_EQ(s->settings().backupStatus, "Too many wrong PINs. Try again in 60 seconds.");
  ASSERT_EQ(log.count(), 1);
  // The sign-out and the lock's sentence stay on this installation: nothing for the cloud.
  const store::StoreChange& lockChange = log.seen[0].change;
  EXPECT_EQ(lockChange.reach(), ChangeReach::thisInstallation);
  // The change is kept out of the pending sync but is still saved locally.
  EXPECT_TRUE(log.seen[0].pendingSyncSkip);
  EXPECT_FALSE(log.seen[0].localSaveSkip);
  EXPECT_TRUE(lockChange.touches(RecordKind::statusLine));
  EXPECT_TRUE(lockChange.touches(RecordKind::storeFields));
  EXPECT_FALSE(lockChange.touches(RecordKind::user));

  // 60 - 59 leaves one second, so even the right PIN is refused. The sentence is made anew at each
  // refused attempt with the time that remains, including the singular "second", and that rewrite
  // is the second notification.
  s.clock->advanceSeconds(59);
  EXPECT_FALSE(s->login("1234"));
  EXPECT_EQ(s->currentUser(), nullptr);
  EXPECT_EQ(s->settings().backupStatus, "Too many wrong PINs. Try again in 1 second.");
  EXPECT_EQ(log.count(), 2);

  // Exactly 60 seconds have passed now. The lock ends at that moment, not one second after it.
  s.clock->advanceSeconds(1);
  EXPECT_TRUE(s->login("1234"));
  // Signed in, the lock's sentence has gone from the status line (it stayed after the sign-in:
  // "Offline only - Too many wrong PINs. Try again in 47 seconds.").
  EXPECT_EQ(s->settings().backupStatus, "");
  // Another sentence of the status line stays.
  s->updateBackupStatus(QStringLiteral("Backup saved."));
  EXPECT_TRUE(s->login("1234"));
  EXPECT_EQ(s->settings().backupStatus, "Backup saved.");

  // Ten more wrong PINs lock again; a clock set back by an hour does not stretch the lock.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(s->login("0000"));
  EXPECT_FALSE(s->login("1234"));
  // The lock was set at the current time and would end 60 seconds later. After going back 3600
  // seconds, a plain comparison with that end would leave 3660 seconds to wait. The next login
  // succeeds, so a clock that stands before the start of the lock ends it.
  s.clock->advanceSeconds(-3600);
  EXPECT_TRUE(s->login("1234"));
}

TEST(Login, LogoutClearsTheUserAndTheOpenTicket) {
  SeededStore s;
  putUsers(*s, {user("u1", "1234")});
  ASSERT_TRUE(s->login("1234"));
  // Set through the internals so that the test needs no real order; logout must drop it, or the
  // next user would find the previous user's ticket open.
  store::internals(*s).setActiveTicket(store_test::ticket("t1"));
  NotificationLog log(*s);
  s->logout();
  EXPECT_EQ(s->currentUser(), nullptr);
  EXPECT_EQ(s->activeTicket(), nullptr);
  // The user and the ticket go in one change, so a listener does not see one cleared without the
  // other.
  EXPECT_EQ(log.count(), 1);
}

// --- First administrator -----------------------------------------------------------------------

TEST(FirstAdmin, Refusals) {
  // Each row has one thing wrong. The first has a good name and PIN, so it can fail only because
  // the store already holds a user; the others run on an empty store.
  const std::tuple<const char*, bool, const char*, const char*> cases[] = {
      {"users exist", true, "Owner", "1234"},
      {"blank name", false, "  ", "1234"},
      {"short PIN", false, "Owner", "123"},
      {"letters", false, "Owner", "12a4"},
  };
  for (const auto& [name, hasUsers, userName, pin] : cases) {
    SeededStore s;
    if (hasUsers) putUsers(*s, {user("u1", "1111")});
    EXPECT_EQ(s->needsFirstAdminSetup(), !hasUsers) << name;
    NotificationLog log(*s);
    EXPECT_FALSE(s->createFirstAdmin(userName, pin)) << name;
    EXPECT_EQ(s->users().size(), hasUsers ? 1u : 0u) << name;
    EXPECT_EQ(s->currentUser(), nullptr) << name;
    // These refusals are silent: unlike the refusals for missing rights further down, they cause
    // no notification.
    EXPECT_EQ(log.count(), 0) << name;
  }
}

TEST(FirstAdmin, MakesASignedInAdministratorWithAllRights) {
  SeededStore s;
  NotificationLog log(*s);
  // Name and PIN are trimmed before the check, since the PIN rule itself refuses surrounding
  // blanks.
  ASSERT_TRUE(s->createFirstAdmin(" Owner ", " 1234 "));
  ASSERT_EQ(s->users().size(), 1u);
  const auto& admin = s->users()[0];
  EXPECT_TRUE(admin->id.startsWith("admin-"));
  EXPECT_EQ(admin->name, "Owner");
  EXPECT_TRUE(store::_pinMatches("1234", admin->pin));
  EXPECT_FALSE(store::_pinHashNeedsUpgrade(admin->pin));
  // Compared as lists, so the order of the keys counts as well as their presence.
  EXPECT_EQ(QStringList(admin->rights.begin(), admin->rights.end()), models::allRightKeys());
  EXPECT_EQ(s->currentUser(), admin);
  // Creating the user and signing them in arrive as a single change.
  EXPECT_EQ(log.count(), 1);
  EXPECT_FALSE(s->needsFirstAdminSetup());
}

// --- Users -------------------------------------------------------------------------------------

TEST(Users, AddUserTrimsAndDefaults) {
  SeededStore s;
  // The acting administrator is signed in without being in the user list, which therefore starts
  // empty. The third argument gives the full set of rights.
  store::internals(*s).setCurrentUser(user("boss", "1111", true));
  NotificationLog log(*s);
  EXPECT_TRUE(s->addUser({.name = " ", .pin = "1234"}).refusedFor(UserRefusal::kInvalid));
  EXPECT_TRUE(s->addUser({.name = "Sam", .pin = "12"}).refusedFor(UserRefusal::kInvalid));
  EXPECT_EQ(log.count(), 0);

  // Each text field carries blanks to show that it is trimmed. The e-mail address is also put in
  // lower case, and a blank role becomes "staff".
  const auto added = s->addUser({.name = " Sam ",
                                 .pin = " 4321 ",
                                 .rights = {"orders", "cash"},
                                 .cloudEmail = " Sam@Example.COM ",
                                 .cloudRole = "  ",
                                 .cashierNumber = " 7 ",
                                 .branchIds = {"branch-main"}});
  ASSERT_TRUE(added.ok());
  const auto sam = added.value();
  EXPECT_EQ(s->users().back(), sam);
  EXPECT_TRUE(sam->id.startsWith("user-"));
  EXPECT_EQ(sam->name, "Sam");
  EXPECT_TRUE(store::_pinMatches("4321", sam->pin));
  EXPECT_FALSE(store::_pinHashNeedsUpgrade(sam->pin));
  EXPECT_EQ(QStringList(sam->rights.begin(), sam->rights.end()), QStringList({"orders", "cash"}));
  EXPECT_EQ(sam->cloudEmail, "sam@example.com");
  EXPECT_EQ(sam->cloudRole, "staff");
  EXPECT_EQ(sam->cashierNumber, "7");
  EXPECT_TRUE(sam->branchIds.contains("branch-main"));
  EXPECT_EQ(sam->cloudUid, "");
  EXPECT_TRUE(sam->cloudActive);
  ASSERT_EQ(log.count(), 1);
  // The change names the new user by id under the action "added", so a listener can handle that
  // one record without comparing the whole list.
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::user, store::ChangeAction::added),
            QStringList{sam->id});
}

TEST(Users, UpdateUserKeepsOrRefusesThePin) {
  SeededStore s;
  // The stored PIN is already in the current form, so a later equality check can prove that the
  // text was left alone and not encoded again.
  auto sam = staffWith("sam", kV3_1234_A, {"orders"});
  sam->cloudRole = "cashier";
  sam->cloudUid = "uid-1";
  putUsers(*s, {sam});
  store::internals(*s).setCurrentUser(user("boss", "1111", true));
  NotificationLog log(*s);

  // An invalid PIN changes nothing, not even the name.
  EXPECT_TRUE(
      s->updateUser(sam, {.name = "Samuel", .pin = "12x4"}).refusedFor(UserRefusal::kInvalid));
  EXPECT_EQ(sam->name, "sam");
  EXPECT_EQ(log.count(), 0);

  // The blank PIN and the blank role mean "keep what is stored", while the rights given here
  // replace the old set: "orders" goes and "cash" comes, they are not merged.
  EXPECT_TRUE(s->updateUser(sam, {.name = " Samuel ",
                                  .pin = "  ",
                                  .rights = {"cash"},
                                  .cloudEmail = " S@X.Example ",
                                  .cloudRole = " ",
                                  .cashierNumber = " 3 "}));
  EXPECT_EQ(sam->name, "Samuel");
  EXPECT_EQ(sam->pin, kV3_1234_A);  // an empty PIN keeps the stored hash
  EXPECT_EQ(QStringList(sam->rights.begin(), sam->rights.end()), QStringList({"cash"}));
  EXPECT_EQ(sam->cloudEmail, "s@x.example");
  EXPECT_EQ(sam->cloudRole, "cashier");  // an empty role keeps the stored one
  EXPECT_EQ(sam->cashierNumber, "3");
  // UpdateUser is given no cloud uid, so the existing link to the cloud account must survive an
  // edit.
  EXPECT_EQ(sam->cloudUid, "uid-1");
  EXPECT_EQ(log.count(), 1);

  EXPECT_TRUE(s->updateUser(sam, {.name = "Samuel", .pin = "5678", .cloudRole = "manager"}));
  EXPECT_TRUE(store::_pinMatches("5678", sam->pin));
  EXPECT_EQ(sam->cloudRole, "manager");
  // Leaving the rights out does not keep them. The field defaults to an empty set, which replaces
  // {"cash"}; callers that want to change something else must pass the current rights along.
  EXPECT_TRUE(sam->rights.empty());
}

TEST(Users, CloudIdentityAndPinReset) {
  SeededStore s;
  auto sam = staffWith("sam", "1234", {});
  // Starts as false so that the check below shows the identity update switching it on.
  sam->cloudActive = false;
  putUsers(*s, {sam});
  store::internals(*s).setCurrentUser(user("boss", "1111", true));
  NotificationLog log(*s);
  EXPECT_TRUE(s->updateUserCloudIdentity(sam, " Sam@X.Example ", " ", " uid-9 "));
  EXPECT_EQ(sam->cloudEmail, "sam@x.example");
  EXPECT_EQ(sam->cloudRole, "staff");
  EXPECT_EQ(sam->cloudUid, "uid-9");
  EXPECT_TRUE(sam->cloudActive);

  EXPECT_FALSE(s->resetUserPin(sam, "99"));
  // Still the plain text: a refused reset neither stores the new PIN nor encodes the old one.
  EXPECT_EQ(sam->pin, "1234");
  EXPECT_EQ(log.count(), 1);
  EXPECT_TRUE(s->resetUserPin(sam, " 9999 "));
  EXPECT_TRUE(store::_pinMatches("9999", sam->pin));
  EXPECT_EQ(log.count(), 2);
}

TEST(Users, RemovingTheSignedInUserSignsThemOut) {
  SeededStore s;
  auto admin = user("admin", "1111", true);
  auto sam = staffWith("sam", "2222", {"users"});
  // Sam holds "users" and may therefore remove users, himself included. The second user with the
  // same id is there to show that removal goes by id and not by pointer.
  putUsers(*s, {admin, sam, staffWith("sam", "3333", {})});
  ASSERT_TRUE(s->login("2222"));
  NotificationLog log(*s);
  EXPECT_TRUE(s->removeUser(sam));
  ASSERT_EQ(s->users().size(), 1u);  // every user with that id
  EXPECT_EQ(s->users()[0], admin);
  EXPECT_EQ(s->currentUser(), nullptr);
  // Both removals and the sign-out share one notification.
  EXPECT_EQ(log.count(), 1);
}

// Who may touch the right "admin" and an administrator's PIN or rights. Every refused case
// leaves the users as they were and says so in the status line.
TEST(Users, AdminRightsNeedASignedInAdministrator) {
  // Three levels: nobody signed in, a manager who holds "users" but not "admin", and an
  // administrator. The first two are refused for different reasons.
  enum class Actor { nobody, manager, admin };
  struct Case {
    const char* name;
    // Whether the operation was done (its result), checked against the store.
    std::function<bool(InMemoryPosStore&, models::AppUser& boss, models::AppUser& staff)> op;
    // Looks at the state after the operation. Comparing it with the result catches an operation
    // that reports success without acting, or acts and reports a refusal.
    std::function<bool(InMemoryPosStore&, models::AppUser& boss, models::AppUser& staff)> done;
  };
  // The cases receive plain references, but the store's methods take shared pointers, so this
  // finds the stored pointer by address. The explicit type of the empty result is needed because a
  // lambda's return statements must all deduce the same type.
  auto ptr = [](InMemoryPosStore& s, models::AppUser& u) {
    for (const auto& p : s.users()) {
      if (p.get() == &u) return p;
    }
    return std::shared_ptr<const models::AppUser>();
  };
  // An administrator starts with every right, so a toggle on boss takes one away; staff holds just
  // "orders", so a toggle on staff adds one.
  const Case cases[] = {
      {"grant admin by toggle",
       [&](auto& s, auto&, auto& staff) { return s.toggleRight(ptr(s, staff), "admin").ok(); },
       [](auto&, auto&, auto& staff) { return staff.can("admin"); }},
      {"revoke admin by toggle",
       [&](auto& s, auto& boss, auto&) { return s.toggleRight(ptr(s, boss), "admin").ok(); },
       [](auto&, auto& boss, auto&) { return !boss.can("admin"); }},
      {"another right of an admin",
       [&](auto& s, auto& boss, auto&) { return s.toggleRight(ptr(s, boss), "menu").ok(); },
       [](auto&, auto& boss, auto&) { return !boss.can("menu"); }},
      {"grant admin by update",
       [&](auto& s, auto&, auto& staff) {
         return s.updateUser(ptr(s, staff), {.name = "staff", .rights = {"orders", "admin"}}).ok();
       },
       [](auto&, auto&, auto& staff) { return staff.can("admin"); }},
      {"an admin's rights by update",
       [&](auto& s, auto& boss, auto&) {
         // Works on a copy, because boss is the very object in the store: erasing from it directly
         // would make the change before the store could refuse it.
         auto rights = boss.rights;
         rights.erase("reports");
         return s.updateUser(ptr(s, boss), {.name = "boss", .rights = rights}).ok();
       },
       [](auto&, auto& boss, auto&) { return !boss.can("reports"); }},
      {"an admin's PIN by update",
       [&](auto& s, auto& boss, auto&) {
         // The current rights are passed so that the PIN is the one thing that differs; left out,
         // they would be cleared and the case would test a change of rights as well.
         return s.updateUser(ptr(s, boss), {.name = "boss", .pin = "7777", .rights = boss.rights})
             .ok();
       },
       [](auto&, auto& boss, auto&) { return store::_pinMatches("7777", boss.pin); }},
      {"an admin's PIN by reset",
       [&](auto& s, auto& boss, auto&) { return s.resetUserPin(ptr(s, boss), "7777").ok(); },
       [](auto&, auto& boss, auto&) { return store::_pinMatches("7777", boss.pin); }},
      {"a new admin",
       [](auto& s, auto&, auto&) {
         return s.addUser({.name = "New", .pin = "7777", .rights = {"admin"}}).ok();
       },
       [](auto& s, auto&, auto&) { return s.users().size() == 4; }},
      {"removing an admin",
       [&](auto& s, auto& boss, auto&) { return s.removeUser(ptr(s, boss)).ok(); },
       [](auto& s, auto&, auto&) { return s.users().size() == 2; }},
  };
  for (const auto& c : cases) {
    for (const Actor actor : {Actor::nobody, Actor::manager, Actor::admin}) {
      // A new store for each pair of case and actor, since an allowed operation changes the users
      // that the next pair expects untouched.
      SeededStore s;
      // Two administrators, so that the last-administrator rule stays out of the way.
      auto boss = user("boss", "1111", true);
      auto other = user("other", "3333", true);
      auto staff = staffWith("staff", "2222", {"orders"});
      // The manager is signed in but not put in the store, which keeps the number of users at
      // three for each actor.
      auto manager = staffWith("manager", "4444", {"users", "settings"});
      putUsers(*s, {boss, other, staff});
      if (actor == Actor::manager) store::internals(*s).setCurrentUser(manager);
      if (actor == Actor::admin) store::internals(*s).setCurrentUser(other);
      const QString bossPin = boss->pin;
      NotificationLog log(*s);

      const bool allowed = actor == Actor::admin;
      EXPECT_EQ(c.op(*s, *boss, *staff), allowed) << c.name << " actor " << int(actor);
      EXPECT_EQ(c.done(*s, *boss, *staff), allowed) << c.name << " actor " << int(actor);
      // Holds for both outcomes: an allowed operation reports its change, and a refused one
      // reports the sentence it wrote.
      EXPECT_EQ(log.count(), 1) << c.name;
      if (!allowed) {
        // Without the right "users" nobody gets as far as the administrator's rule.
        EXPECT_EQ(s->settings().backupStatus,
                  actor == Actor::nobody
                      ? "Changing users needs the Users right."
                      : "Only an administrator can change administrator rights or PINs.")
            << c.name;
        EXPECT_EQ(s->users().size(), 3u) << c.name;
        EXPECT_EQ(boss->pin, bossPin) << c.name;
        EXPECT_EQ(boss->rights.size(), 12u) << c.name;
        EXPECT_FALSE(staff->can("admin")) << c.name;
      }
    }
  }
}

TEST(Users, OthersMayChangeStaffAndAnAdminsName) {
  SeededStore s;
  auto boss = user("boss", "1111", true);
  auto staff = staffWith("staff", "2222", {"orders"});
  // "menu" and "orders" matter as much as "users" here: the manager gives both below, and giving a
  // right needs holding it.
  auto manager = staffWith("manager", "4444", {"users", "menu", "orders"});
  putUsers(*s, {boss, staff, manager});
  store::internals(*s).setCurrentUser(manager);
  EXPECT_TRUE(s->toggleRight(staff, "menu"));
  EXPECT_TRUE(staff->can("menu"));
  EXPECT_TRUE(s->resetUserPin(staff, "5555"));
  EXPECT_TRUE(store::_pinMatches("5555", staff->pin));
  // The administrator's rights are sent unchanged and no PIN is given, so nothing protected
  // changes and a manager may edit the name.
  EXPECT_TRUE(s->updateUser(boss, {.name = "Chef", .rights = boss->rights}));
  EXPECT_EQ(boss->name, "Chef");
  EXPECT_TRUE(s->addUser({.name = "New", .pin = "6666", .rights = {"orders"}}).ok());
  EXPECT_TRUE(s->removeUser(staff));
  // Three at the start, one added and one removed.
  EXPECT_EQ(s->users().size(), 3u);
}

TEST(Users, TheLastAdministratorKeepsTheRight) {
  struct Case {
    const char* name;
    std::function<core::Result<>(InMemoryPosStore&, const std::shared_ptr<models::AppUser>&)> op;
  };
  const Case cases[] = {
      {"toggle", [](auto& s, const auto& a) { return s.toggleRight(a, "admin"); }},
      {"update",
       [](auto& s, const auto& a) { return s.updateUser(a, {.name = "x", .rights = {"menu"}}); }},
      {"remove", [](auto& s, const auto& a) { return s.removeUser(a); }},
  };
  for (const auto& c : cases) {
    SeededStore s;
    auto admin = user("admin", "1111", true);
    auto staff = staffWith("staff", "2222", {"orders"});
    // Staff is no administrator, so the presence of a second user does not relax the rule.
    putUsers(*s, {admin, staff});
    store::internals(*s).setCurrentUser(admin);
    NotificationLog log(*s);
    const core::Result<> result = c.op(*s, admin);
    EXPECT_TRUE(result.refusedFor(UserRefusal::kLastAdmin)) << c.name;
    EXPECT_EQ(result.sentence(), s->settings().backupStatus) << c.name;
    EXPECT_EQ(s->users().size(), 2u) << c.name;
    // The refused update asked for the name "x" as well. The old name shows that the rule is
    // checked before any field is written.
    EXPECT_EQ(admin->name, "admin") << c.name;
    EXPECT_EQ(admin->rights.size(), 12u) << c.name;
    EXPECT_EQ(s->currentUser(), admin) << c.name;
    EXPECT_EQ(s->settings().backupStatus, "The last administrator must keep the admin right.")
        << c.name;
    ASSERT_EQ(log.count(), 1) << c.name;
    // The refusal writes the status line alone, and keeps it on this installation.
    const store::StoreChange& change = log.seen[0].change;
    EXPECT_EQ(change.reach(), ChangeReach::thisInstallation) << c.name;
    // One entry means that the refusal did not mark a user as changed.
    EXPECT_EQ(change.entries().size(), 1u) << c.name;
    EXPECT_TRUE(change.touches(RecordKind::statusLine)) << c.name;
  }

  // With a second administrator, each of them may give the right up.
  SeededStore s;
  auto first = user("first", "1111", true);
  auto second = user("second", "2222", true);
  putUsers(*s, {first, second});
  store::internals(*s).setCurrentUser(first);
  EXPECT_TRUE(s->toggleRight(first, "admin"));
  EXPECT_FALSE(first->can("admin"));
  EXPECT_EQ(first->rights.size(), 11u);
  // The first user has just lost "admin", so the second must act from here on; otherwise the
  // refusal could come from the actor's missing right instead of the last-administrator rule.
  store::internals(*s).setCurrentUser(second);
  EXPECT_FALSE(s->toggleRight(second, "admin"));  // now the last one
  EXPECT_TRUE(second->can("admin"));
  EXPECT_TRUE(s->toggleRight(first, "admin"));  // given back: at the end of the stored keys
  EXPECT_EQ(QStringList(first->rights.begin(), first->rights.end()).last(), "admin");
  // Possible because the second user is still an administrator.
  EXPECT_TRUE(s->removeUser(first));
  EXPECT_EQ(s->users().size(), 1u);
}

// --- Administrator recovery --------------------------------------------------------------------

TEST(Users, EnsurePrimaryAdministrator) {
  SeededStore s;
  auto staff = staffWith("staff", "2222", {"orders"});
  putUsers(*s, {staff});
  NotificationLog log(*s);

  // Declared outside the block so that the user can still be checked after the transaction has
  // ended.
  std::shared_ptr<models::AppUser> made;
  {
    // A step of the operations that take it: it commits with their transaction, not alone.
    auto tx = s->transaction();
    made = store::internals(*s)._ensurePrimaryAdminUser(" 8080 ");
    // The new user can be read inside the open transaction, while the log stays at zero until the
    // block ends and the transaction commits.
    ASSERT_EQ(s->users().size(), 2u);
    EXPECT_EQ(s->users()[1], made);
    EXPECT_TRUE(made->id.startsWith("admin-reset-"));
    EXPECT_EQ(made->name, "Admin");
    EXPECT_EQ(QStringList(made->rights.begin(), made->rights.end()), models::allRightKeys());
    EXPECT_TRUE(store::_pinMatches("8080", made->pin));
    EXPECT_FALSE(store::_pinHashNeedsUpgrade(made->pin));
    // Neither argument would be usable, "1" as a PIN or "x" as a hash. With an administrator
    // present they are ignored, and the existing user keeps the PIN.
    EXPECT_EQ(store::internals(*s)._ensurePrimaryAdminUser("1"), made);  // found, not made again
    EXPECT_EQ(store::internals(*s)._ensurePrimaryAdminUserFromHash("x"), made);
    EXPECT_EQ(log.count(), 0);
  }
  ASSERT_EQ(log.count(), 1);
  // Made and then found again within one transaction: it counts as added.
  EXPECT_EQ(log.seen[0].change.ids(RecordKind::user, store::ChangeAction::added),
            QStringList{made->id});
  EXPECT_TRUE(log.seen[0].change.ids(RecordKind::user, store::ChangeAction::modified).isEmpty());
  EXPECT_FALSE(log.seen[0].change.touches(RecordKind::user, staff->id));

  SeededStore t;
  std::shared_ptr<models::AppUser> fromHash;
  {
    auto tx = t->transaction();
    // The hash is trimmed and stored as it is. Encoding it again would make the PIN behind it
    // useless, which the login with "0000" below rules out.
    fromHash =
        store::internals(*t)._ensurePrimaryAdminUserFromHash(QString(" ") + kV3_0000_Seq + " ");
  }
  EXPECT_EQ(fromHash->pin, kV3_0000_Seq);
  EXPECT_TRUE(t->login("0000"));
  EXPECT_EQ(t->currentUser(), fromHash);
}

}  // namespace

// Changing users needs "users" (or "admin"); giving a right needs holding it, or "admin". Every
// refusal leaves the users as they were and says why in the status line.
TEST(Users, ChangingUsersNeedsTheUsersRightAndGivingARightNeedsHoldingIt) {
  const QString needsUsers = QStringLiteral("Changing users needs the Users right.");
  const QString needsHolding =
      QStringLiteral("Only an administrator can give rights that you do not hold.");
  struct Case {
    const char* name;
    std::initializer_list<const char*> actorRights;  // {} with `signedIn` false: nobody
    bool signedIn;
    // Whether the operation was done (its result), checked against the store.
    std::function<bool(InMemoryPosStore&, const std::shared_ptr<models::AppUser>& staff)> op;
    std::function<bool(InMemoryPosStore&, const models::AppUser& staff)> done;
    // Serves as both the expected sentence and the switch: an empty text means the operation must
    // succeed.
    QString refusal;  // "" when allowed
  };
  const auto givesMenu = [](auto& s, const auto& staff) {
    return s.toggleRight(staff, "menu").ok();
  };
  const auto hasMenu = [](auto&, const auto& staff) { return staff.can("menu"); };
  // Staff already holds "orders", so "settings" is the one right being given. That is why the
  // manager with "users" and "settings" succeeds below without holding "orders": rights the user
  // already has are not counted as given.
  const auto updatesToSettings = [](auto& s, const auto& staff) {
    return s.updateUser(staff, {.name = "staff", .rights = {"orders", "settings"}}).ok();
  };
  const auto hasSettings = [](auto&, const auto& staff) { return staff.can("settings"); };
  // Two rows mark the edges of the rule. "admin" alone is enough without "users", and a manager
  // may take away "orders" without holding it, because the holding rule covers giving and not
  // taking.
  const Case cases[] = {
      {"nobody toggles", {}, false, givesMenu, hasMenu, needsUsers},
      {"a cashier toggles", {"orders", "menu"}, true, givesMenu, hasMenu, needsUsers},
      {"a manager gives a right held", {"users", "menu"}, true, givesMenu, hasMenu, ""},
      {"a manager gives a right not held", {"users"}, true, givesMenu, hasMenu, needsHolding},
      {"an administrator gives any", {"admin"}, true, givesMenu, hasMenu, ""},
      {"a manager takes a right away",
       {"users"},
       true,
       [](auto& s, const auto& staff) { return s.toggleRight(staff, "orders").ok(); },
       [](auto&, const auto& staff) { return !staff.can("orders"); },
       ""},
      {"a cashier updates rights",
       {"orders", "settings"},
       true,
       updatesToSettings,
       hasSettings,
       needsUsers},
      {"a manager updates to a right not held",
       {"users"},
       true,
       updatesToSettings,
       hasSettings,
       needsHolding},
      {"a manager updates to rights held",
       {"users", "settings"},
       true,
       updatesToSettings,
       hasSettings,
       ""},
      {"a cashier changes the branches",
       {"orders"},
       true,
       [](auto& s, const auto& staff) {
         // The rights are repeated so that the branches are the single difference.
         return s
             .updateUser(staff, {.name = "staff", .rights = staff->rights, .branchIds = {"b-2"}})
             .ok();
       },
       [](auto&, const auto& staff) { return staff.branchIds.contains("b-2"); },
       needsUsers},
      {"a cashier resets a PIN",
       {"orders"},
       true,
       [](auto& s, const auto& staff) { return s.resetUserPin(staff, "8888").ok(); },
       [](auto&, const auto& staff) { return store::_pinMatches("8888", staff.pin); },
       needsUsers},
      {"a cashier removes a user",
       {"orders"},
       true,
       [](auto& s, const auto& staff) { return s.removeUser(staff).ok(); },
       [](auto& s, const auto&) { return s.users().size() == 2; },
       needsUsers},
      {"a cashier adds a user",
       {"orders"},
       true,
       [](auto& s, const auto&) { return s.addUser({.name = "New", .pin = "8888"}).ok(); },
       [](auto& s, const auto&) { return s.users().size() == 4; },
       needsUsers},
      {"a manager adds a user with a right not held",
       {"users"},
       true,
       [](auto& s, const auto&) {
         return s.addUser({.name = "New", .pin = "8888", .rights = {"accounting"}}).ok();
       },
       [](auto& s, const auto&) { return s.users().size() == 4; },
       needsHolding},
  };
  for (const Case& c : cases) {
    SeededStore s;
    auto boss = user("boss", "1111", true);
    auto staff = staffWith("staff", "2222", {"orders"});
    auto actor = staffWith("actor", "3333", {});
    for (const char* r : c.actorRights) actor->rights.insert(QString::fromLatin1(r));
    // The actor is stored here too, so the count is three before each operation, 4 after an
    // addition and 2 after a removal.
    putUsers(*s, {boss, staff, actor});
    if (c.signedIn) store::internals(*s).setCurrentUser(actor);
    NotificationLog log(*s);
    const bool allowed = c.refusal.isEmpty();
    EXPECT_EQ(c.op(*s, staff), allowed) << c.name;
    // Must run after the operation on the line above, since it reads the state that operation
    // leaves.
    EXPECT_EQ(c.done(*s, *staff), allowed) << c.name;
    EXPECT_EQ(log.count(), 1) << c.name;
    if (!allowed) {
      EXPECT_EQ(s->settings().backupStatus, c.refusal) << c.name;
      EXPECT_EQ(s->users().size(), 3u) << c.name;
      EXPECT_EQ(QStringList(staff->rights.begin(), staff->rights.end()), QStringList({"orders"}))
          << c.name;
      EXPECT_TRUE(staff->branchIds.empty()) << c.name;
    }
  }
}

TEST(Users, AnAdministratorsBranchesAreTheirsAndTheMainBranchKeepsAnAdministrator) {
  const QString onlyAdmins =
      QStringLiteral("Only an administrator can change administrator rights or PINs.");
  const QString keepsMain =
      QStringLiteral("The last administrator must keep access to the main branch.");
  // Sends the user's own name and rights back with the new branches and leaves the PIN out, so a
  // refusal can come only from the branch rules.
  const auto moveTo = [](InMemoryPosStore& s, const std::shared_ptr<models::AppUser>& u,
                         models::KeySet branches) {
    return s.updateUser(u, {.name = u->name, .rights = u->rights, .branchIds = std::move(branches)})
        .ok();
  };

  // A manager cannot narrow an administrator's branches (the lock-out of the only one).
  SeededStore s;
  auto boss = user("boss", "1111", true);
  auto manager = staffWith("manager", "4444", {"users"});
  putUsers(*s, {boss, manager});
  store::internals(*s).setCurrentUser(manager);
  EXPECT_FALSE(moveTo(*s, boss, {"branch-nowhere"}));
  EXPECT_TRUE(boss->branchIds.empty());
  EXPECT_EQ(s->settings().backupStatus, onlyAdmins);
  EXPECT_TRUE(moveTo(*s, manager, {"branch-main"}));  // a user who is no administrator: allowed
  EXPECT_TRUE(manager->branchIds.contains("branch-main"));

  // The only administrator keeps the main branch, even by their own hand.
  store::internals(*s).setCurrentUser(boss);
  EXPECT_FALSE(moveTo(*s, boss, {"branch-2"}));
  EXPECT_TRUE(boss->branchIds.empty());
  EXPECT_EQ(s->settings().backupStatus, keepsMain);
  // Adding a branch is fine as long as the main one stays in the set.
  EXPECT_TRUE(moveTo(*s, boss, {"branch-main", "branch-2"}));
  EXPECT_EQ(boss->branchIds.size(), 2u);
  EXPECT_TRUE(moveTo(*s, boss, {}));  // widening to every branch
  EXPECT_TRUE(boss->branchIds.empty());

  // With a second administrator who works elsewhere, the one at the main branch stays there:
  // neither moving away nor giving up the right nor leaving is taken.
  auto away = user("away", "5555", true);
  // Makes this user an administrator who cannot work at the main branch, so boss remains the only
  // one who can.
  away->branchIds = {"branch-2"};
  putUsers(*s, {away});
  EXPECT_FALSE(moveTo(*s, boss, {"branch-2"}));
  EXPECT_TRUE(boss->branchIds.empty());
  EXPECT_EQ(s->settings().backupStatus, keepsMain);
  // The status line already holds the expected sentence from the refusal before. Clearing it makes
  // the next check prove that the toggle wrote the sentence itself.
  s->updateBackupStatus(QString());
  EXPECT_FALSE(s->toggleRight(boss, "admin"));
  EXPECT_TRUE(boss->can("admin"));
  EXPECT_EQ(s->settings().backupStatus, keepsMain);
  s->updateBackupStatus(QString());
  // Another administrator now tries the removal, which shows that the rule protects the main
  // branch whoever acts.
  store::internals(*s).setCurrentUser(away);
  EXPECT_FALSE(s->removeUser(boss));
  EXPECT_EQ(s->users().size(), 3u);
  EXPECT_EQ(s->settings().backupStatus, keepsMain);
  // Once the other one may use the main branch too, either may go.
  EXPECT_TRUE(moveTo(*s, away, {"branch-2", "branch-main"}));
  // The same call was refused a moment ago. It passes now because away can reach the main branch
  // and still holds "admin".
  EXPECT_TRUE(s->removeUser(boss));
  EXPECT_EQ(s->users().size(), 2u);
}
