/*
 * Shows one of three built-in legal texts together with a note that depends on the chosen country.
 * A single table of country profiles feeds the address lookup, the entries of the country list and
 * the notes, and its order must match the LegalCountry enumerators because list positions are cast
 * to that enum. The constructor works out the country from the page address, picks the text,
 * builds the page from top to bottom and leaves the three note labels empty. selectCountry() then
 * fills them, and it runs again whenever the user picks an entry. The document itself is fixed for
 * the life of the widget; the country is the part that changes.
 */
#include "ui/screens/legal_page_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <vector>

#include "identity/identity_constants.h"
#include "ui/theme/theme.h"
#include "ui/widgets/app_bar.h"
#include "ui/widgets/centered_page.h"

namespace ui {

namespace {

// One block of a document. Its number is not stored here: the constructor counts the sections
// while it shows them, so moving or inserting one renumbers those after it.
struct Section {
  QString title;
  // Each entry becomes a label of its own, so a paragraph break is made by adding an entry and not
  // by a line break in the text.
  QStringList paragraphs;
};

// A whole document as plain data, built anew on each call. The labels hold their own strings, so
// it need not outlive the constructor that reads it.
struct Content {
  QString title;
  QString introduction;
  std::vector<Section> sections;
};

// Filled by position in profiles(). Most fields are plain strings, so swapping two of them there
// still compiles and shows the wrong text; a new field has to be added at the same place in each
// entry.
struct CountryProfile {
  LegalCountry country;
  // The short form, used inside a sentence in the review line of the note.
  QString name;
  // The form with the Arabic name beside the English one, used for the list entries and the note
  // heading.
  QString label;
  // Must be written in lower case: the address value is lower-cased and then compared exactly, so
  // an alias with a capital letter could not match.
  QStringList aliases;  // values of "country" in a page address
  // This note and the two after it belong to one document each; noteOf() picks the one to show.
  QString termsNote;
  QString privacyNote;
  QString refundNote;
};

// The contact section of each document takes the address from here, so all three follow the
// constant in the identity module.
QString website() { return identity::defaultSiteAddress(); }

// Joins the wording that the six named countries share around the country's name and its list of
// rules. The name is put straight after "In ", so it must bring its own article where it needs
// one: "the UAE" gives "In the UAE, these terms are read together with ...". The rules need no
// full stop, as the shared text supplies it.
QString termsNoteFor(const QString& name, const QString& rules, const QString& extra = {}) {
  QString note = QStringLiteral("In ") + name +
                 QStringLiteral(", these terms are read together with ") + rules +
                 QStringLiteral(
                     ". The restaurant remains responsible for its own prices, customer orders and "
                     "their handling, staff access and local records.");
  // The blank is added together with the extra sentence, so a note without one ends at its full
  // stop and not with a trailing space.
  if (!extra.isEmpty()) note += QLatin1Char(' ') + extra;
  return note;
}

// The refund wording is the same for the six named countries; the name is the one thing that
// changes. As in termsNoteFor(), it needs its article.
QString refundNoteFor(const QString& name) {
  return QStringLiteral("In ") + name +
         QStringLiteral(
             ", this policy does not reduce any mandatory consumer-protection or refund rule. "
             "Installation, hardware, bank, payment gateway and outside service costs are made "
             "clear before payment.");
}

// Built on the first call and kept until the program ends, so references into it, such as those
// profileOf() returns, stay valid. The entries must stand in the order of the LegalCountry
// enumerators: the country list is filled from here, and its index is cast to the enum. Adding a
// country means adding an enumerator and an entry at the same position.
const std::vector<CountryProfile>& profiles() {
  static const std::vector<CountryProfile> list = [] {
    std::vector<CountryProfile> p;
    // The first entry has a second role: profileOf() returns it for a value that no entry has.
    p.push_back(
        {LegalCountry::oman,
         QStringLiteral("Oman"),
         QStringLiteral("Oman / سلطنة عمان"),
         {QStringLiteral("om"), QStringLiteral("oman")},
         termsNoteFor(QStringLiteral("Oman"),
                      QStringLiteral("the Omani commercial, electronic transactions, "
                                     "consumer protection, tax and food-service rules")),
         QStringLiteral("In Oman, compliance must consider the Personal Data Protection Law issued "
                        "by Royal Decree 6/2022 and the rules of the Ministry of Transport, "
                        "Communications and Information Technology. Personal data sent outside "
                        "Oman, for example by cloud sync, needs the consent and safeguards those "
                        "rules ask for."),
         refundNoteFor(QStringLiteral("Oman"))});
    // The two note builders get the name with its article because it stands in running text, while
    // the name field goes without. This is also the one entry that passes an extra sentence to
    // termsNoteFor().
    p.push_back(
        {LegalCountry::unitedArabEmirates,
         QStringLiteral("UAE"),
         QStringLiteral("United Arab Emirates / الإمارات"),
         {QStringLiteral("ae"), QStringLiteral("uae"), QStringLiteral("united-arab-emirates")},
         termsNoteFor(QStringLiteral("the UAE"),
                      QStringLiteral("the UAE commercial, electronic commerce, consumer "
                                     "protection, tax and food-service rules"),
                      QStringLiteral("Information shown to customers may need Arabic wording.")),
         QStringLiteral(
             "In the UAE, compliance must consider Federal Decree-Law No. 45 of 2021 on Personal "
             "Data Protection. Restaurants should give their customers and staff a clear privacy "
             "notice."),
         refundNoteFor(QStringLiteral("the UAE"))});
    // An address may use any of the four aliases, in any letter case: "country=KSA" is lower-cased
    // to "ksa" and selects this entry.
    p.push_back(
        {LegalCountry::saudiArabia,
         QStringLiteral("Saudi Arabia"),
         QStringLiteral("Saudi Arabia / السعودية"),
         {QStringLiteral("sa"), QStringLiteral("ksa"), QStringLiteral("saudi"),
          QStringLiteral("saudi-arabia")},
         termsNoteFor(QStringLiteral("Saudi Arabia"),
                      QStringLiteral("the Saudi commercial, e-commerce, consumer "
                                     "protection, tax and food-service rules")),
         QStringLiteral("In Saudi Arabia, compliance must consider the Personal Data Protection "
                        "Law, its implementing regulations and SDAIA guidance. Order notes should "
                        "not hold personal data that the order does not need."),
         refundNoteFor(QStringLiteral("Saudi Arabia"))});
    p.push_back(
        {LegalCountry::qatar,
         QStringLiteral("Qatar"),
         QStringLiteral("Qatar / قطر"),
         {QStringLiteral("qa"), QStringLiteral("qatar")},
         termsNoteFor(QStringLiteral("Qatar"),
                      QStringLiteral("the Qatari commercial, electronic transactions, "
                                     "consumer protection, tax and food-service rules")),
         QStringLiteral("In Qatar, compliance must consider Personal Data Privacy Protection Law "
                        "No. 13 of 2016. Cloud sync should be turned on only after the restaurant "
                        "has approved it."),
         refundNoteFor(QStringLiteral("Qatar"))});
    p.push_back(
        {LegalCountry::bahrain,
         QStringLiteral("Bahrain"),
         QStringLiteral("Bahrain / البحرين"),
         {QStringLiteral("bh"), QStringLiteral("bahrain")},
         termsNoteFor(QStringLiteral("Bahrain"),
                      QStringLiteral("the Bahraini commercial, electronic transactions, "
                                     "consumer protection, tax and food-service rules")),
         QStringLiteral("In Bahrain, compliance must consider the Personal Data Protection Law and "
                        "the guidance of the Personal Data Protection Authority. Local backups "
                        "should be kept in a secure place."),
         refundNoteFor(QStringLiteral("Bahrain"))});
    p.push_back({LegalCountry::kuwait,
                 QStringLiteral("Kuwait"),
                 QStringLiteral("Kuwait / الكويت"),
                 {QStringLiteral("kw"), QStringLiteral("kuwait")},
                 termsNoteFor(QStringLiteral("Kuwait"),
                              QStringLiteral("the Kuwaiti commercial, electronic transactions, "
                                             "consumer protection, tax and food-service rules")),
                 QStringLiteral(
                     "In Kuwait, compliance must consider the applicable data privacy protection "
                     "regulation and the rules of the Communication and Information Technology "
                     "Regulatory Authority. Personal data sent abroad needs the consent and "
                     "safeguards that regulation asks for."),
                 refundNoteFor(QStringLiteral("Kuwait"))});
    // It has no aliases, so a page address cannot select it; the user has to choose it in the
    // list. Its notes are written out in full because the builders would put a country's name
    // after "In ", and there is no single name here.
    p.push_back(
        {LegalCountry::otherGccArabic,
         QStringLiteral("Other GCC / Arabic country"),
         QStringLiteral("Other GCC / Arabic country / دولة أخرى"),
         {},
         QStringLiteral(
             "No country-specific final policy is published for this country until its local "
             "rules have been reviewed. Until then these terms are read together with the "
             "commercial, consumer protection, tax and food-service rules of the place where the "
             "restaurant operates, and the restaurant remains responsible for its own prices, "
             "customer orders and their handling, staff access and local records."),
         QStringLiteral(
             "Before launch in another GCC or Arabic country, the local rules must be reviewed "
             "for consent, data subject rights, data residency, cross-border transfer, breach "
             "notice, and children's, staff and customer order data."),
         QStringLiteral(
             "Before launch in another GCC or Arabic country, the local rules must be reviewed "
             "for cancellation rights, refunds, what customers must be told about payment, "
             "online selling, tax invoices and the language of customer information.")});
    return p;
  }();
  return list;
}

// Searches by the enum value and not by position, so the notes stay right even where the order of
// the table does not matter. The reference points into the static table and may be kept.
const CountryProfile& profileOf(LegalCountry country) {
  for (const CountryProfile& p : profiles()) {
    if (p.country == country) return p;
  }
  // Reached when the value matches no entry, for instance a number cast to the enum from outside
  // its range; the caller still gets a usable profile.
  return profiles().front();
}

// The inner braces hold a section's list of paragraphs and are needed even when there is just one.
// The last section appends website() to its text, so it is shown as "6. Contact" with the address
// at the end of the sentence.
Content termsContent() {
  return {
      QStringLiteral("Terms of Service"),
      QStringLiteral(
          "These Terms of Service apply to every restaurant, owner, staff member and other "
          "authorised user of Quorvel. They cover the Quorvel software, its websites, the local "
          "Windows application, the mobile applications, the customer menu and every related "
          "service."),
      {
          {QStringLiteral("Service overview"),
           {QStringLiteral(
               "Quorvel provides point-of-sale software for restaurants: orders and tickets, "
               "kitchen order management, stock, accounts and reports, local ordering that keeps "
               "working offline, optional cloud sync, and ordering by guests from their phones.")}},
          {QStringLiteral("Restaurant responsibility"),
           {QStringLiteral("The restaurant is responsible for its menu names, prices, taxes, "
                           "availability, food, delivery, customer service, staff access, "
                           "hardware and the business rules of its place."),
            QStringLiteral("The restaurant keeps its devices, network, printers, local server, "
                           "passwords, PINs, backups and staff permissions secure.")}},
          {QStringLiteral("Data and backups"),
           {QStringLiteral("The POS database lives locally first, on the restaurant's device. "
                           "Selected data may sync to the cloud when the restaurant uses cloud "
                           "features."),
            QStringLiteral("The restaurant keeps regular backups. Quorvel is not responsible for "
                           "losses caused by device or network failure, wrong setup, deleted "
                           "files or misuse by staff.")}},
          {QStringLiteral("Acceptable use"),
           {QStringLiteral("Users must not copy, resell, reverse engineer or attack the service, "
                           "upload unlawful data, misuse customer information or allow "
                           "unauthorised access."),
            QStringLiteral("Quorvel may refuse support or suspend the service for unlawful, "
                           "abusive, fraudulent or unsafe use.")}},
          {QStringLiteral("Limitation of liability"),
           {QStringLiteral("The service depends on the restaurant's computer, network, internet "
                           "provider, printer, power and devices."),
            QStringLiteral("As far as the law allows, Quorvel is not liable for indirect loss, "
                           "lost profit, business or data, downtime, food preparation, customer "
                           "disputes, or hardware and network failure.")}},
          {QStringLiteral("Contact"),
           {QStringLiteral("Questions about the service, accounts and these terms go through the "
                           "official Quorvel website: ") +
            website()}},
      }};
}

// Built like termsContent(), with eight sections. The number in a heading comes from the position
// here, so "Contact" appears as "8. Contact" and would become "9. Contact" if a section were put
// before it.
Content privacyContent() {
  return {
      QStringLiteral("Privacy Policy"),
      QStringLiteral(
          "This Privacy Policy explains what information Quorvel handles when a restaurant uses "
          "the POS offline, turns on cloud sync or receives orders from its guests."),
      {
          {QStringLiteral("Information we process"),
           {QStringLiteral("The restaurant's identity and contact details, staff account details "
                           "and support diagnostics."),
            QStringLiteral(
                "The restaurant's operational data: menu, prices, ingredients, inventory, tickets "
                "and order items, kitchen status, payments, cash movements, reports, printer "
                "settings, and guests' order references such as the car plate or table number, "
                "the car colour and order notes.")}},
          {QStringLiteral("Local-first storage"),
           {QStringLiteral("The Windows POS keeps its database on the restaurant's device. While "
                           "the restaurant works offline, ordering stays local."),
            QStringLiteral("With cloud sync, selected data goes to the cloud for the mobile apps, "
                           "cloud backup and account management.")}},
          {QStringLiteral("How information is used"),
           {QStringLiteral("Information is used to run the POS, orders, printing, stock, accounts "
                           "and reports, to support the restaurant, to prevent misuse and to "
                           "improve reliability."),
            QStringLiteral("Guests' order data is not sold. It is shared with service providers "
                           "only where hosting, authentication, database, diagnostics, payments, "
                           "support or the law need it.")}},
          {QStringLiteral("Cloud providers and third parties"),
           {QStringLiteral("Cloud features may use Firebase, Firestore, authentication, cloud "
                           "functions, hosting, payment, e-mail and app-store providers."),
            QStringLiteral("The restaurant answers for the delivery apps, payment gateways, "
                           "printers, routers, internet providers and integrations it "
                           "connects.")}},
          {QStringLiteral("Security"),
           {QStringLiteral("Quorvel uses technical controls such as authentication, separation of "
                           "each restaurant's data, local database protection, PIN hashing and "
                           "Firestore rules."),
            QStringLiteral("The restaurant protects its devices, staff accounts, administrator "
                           "PINs, network, backups and customer information.")}},
          {QStringLiteral("Retention and deletion"),
           {QStringLiteral("Local data stays on the device until the restaurant deletes it, or "
                           "until it is removed when the program is uninstalled or reset."),
            QStringLiteral("Cloud data may be kept while support, accounting, security or legal "
                           "needs continue. Restaurants may ask for correction, export or "
                           "deletion of cloud account data where this is possible.")}},
          {QStringLiteral("Customer ordering privacy"),
           {QStringLiteral("The guest ordering page collects only what the order needs: the items, "
                           "the car plate or table number, the car colour and optional notes."),
            QStringLiteral("Restaurants keep personal data out of order notes and show their own "
                           "privacy notices where they are required.")}},
          {QStringLiteral("Contact"),
           {QStringLiteral("Privacy questions and requests go through the official Quorvel "
                           "website: ") +
            website()}},
      }};
}

// This text is the same in every country. What differs by country is the refund note of the
// profile, shown in the box above the introduction.
Content refundContent() {
  return {
      QStringLiteral("Refund Policy"),
      QStringLiteral(
          "This Refund Policy explains how payments to Quorvel for subscriptions, setup and "
          "related services are cancelled and refunded."),
      {
          {QStringLiteral("Subscriptions and renewals"),
           {QStringLiteral("Subscriptions are paid in advance for the period shown at purchase "
                           "and renew for the same period unless they are cancelled before the "
                           "renewal date."),
            QStringLiteral("A cancellation stops the next renewal; the service stays available "
                           "until the end of the period already paid.")}},
          {QStringLiteral("Refund requests"),
           {QStringLiteral("A refund can be asked for within 14 days of the first payment of a "
                           "new subscription when the service could not be used as described. "
                           "Requests are checked against the account's use and support history."),
            QStringLiteral("Approved refunds are paid back to the original payment method; how "
                           "long that takes depends on the bank or payment gateway.")}},
          {QStringLiteral("Costs that are not refunded"),
           {QStringLiteral("Installation and setup work already done, hardware, bank and payment "
                           "gateway fees and the costs of outside services are not refunded "
                           "unless the law requires it. These costs are made clear before "
                           "payment.")}},
          {QStringLiteral("Restaurant sales to guests"),
           {QStringLiteral("Refunds of food orders and other sales between a restaurant and its "
                           "guests are the restaurant's own matter and follow its own policy and "
                           "the local law.")}},
          {QStringLiteral("Consumer rights"),
           {QStringLiteral("Nothing in this policy reduces a mandatory consumer-protection or "
                           "refund right of the restaurant's country.")}},
          {QStringLiteral("Contact"),
           {QStringLiteral("Refund requests and questions go through the official Quorvel "
                           "website: ") +
            website()}},
      }};
}

// Builds just the document that is asked for. The switch has no default label, so a compiler that
// checks enum switches can point out a new document that has no case yet.
Content contentOf(LegalDocument document) {
  switch (document) {
    case LegalDocument::terms:
      return termsContent();
    case LegalDocument::privacy:
      return privacyContent();
    case LegalDocument::refundPolicy:
      return refundContent();
  }
  // Needed for a value outside the enumerators: without a return here the function would run off
  // its end, which is undefined behaviour.
  return termsContent();
}

// The counterpart of contentOf() for the country note. A new kind of document needs a case in
// both, and a note field in CountryProfile.
QString noteOf(const CountryProfile& profile, LegalDocument document) {
  switch (document) {
    case LegalDocument::terms:
      return profile.termsNote;
    case LegalDocument::privacy:
      return profile.privacyNote;
    case LegalDocument::refundPolicy:
      return profile.refundNote;
  }
  // The same choice as in contentOf(), so a value outside the enumerators shows the terms together
  // with the terms note and not a mixture.
  return profile.termsNote;
}

// The value of "country" in a query text, trimmed and lower-cased; the last one when it is
// given twice. None when the key is missing.
std::optional<QString> countryInQuery(const QString& query) {
  QString text = query;
  // QUrlQuery leaves a plus sign as it is, although forms send a space that way. Rewriting it
  // before parsing lets the decoding below turn it into a space, so "country=+uae" ends up as
  // "uae". A plus sent as %2B is not touched.
  text.replace(QLatin1Char('+'), QStringLiteral("%20"));
  const QUrlQuery items(text);
  // A missing key gives no value, while "country=" gives an empty string.
  // legalCountryFromAddress() treats both as nothing given.
  if (!items.hasQueryItem(QStringLiteral("country"))) return std::nullopt;
  // Decoding comes after the split into items, so an encoded separator inside a value stays part
  // of that value.
  const QStringList values =
      items.allQueryItemValues(QStringLiteral("country"), QUrl::FullyDecoded);
  // last() must not be called on an empty list, hence the test. "country=om&country=%20QA%20"
  // gives the values "om" and " QA ", and the result is "qa".
  return values.isEmpty() ? QString() : values.last().trimmed().toLower();
}

// Returns the label it was given, so it can wrap a makeLabel() call in one expression. The flags
// replace the label's earlier ones and include none for links, so an address in the text can be
// copied but not clicked.
QLabel* selectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return label;
}

}  // namespace

// Looks in the query first, then in the fragment, and compares what it found with the aliases. An
// empty address has neither and ends at the default on the last line.
LegalCountry legalCountryFromAddress(const QString& address) {
  const QUrl url(address.trimmed());
  // The query is taken in its encoded form because countryInQuery() splits it: decoded here, a %26
  // inside a value would turn into an ampersand and cut the value in two.
  std::optional<QString> code = countryInQuery(url.query(QUrl::FullyEncoded));
  // An empty value counts as none, so the fragment gets its turn. An unknown value does not:
  // "?country=xx#/terms?country=uae" stops at "xx" and gives Oman.
  if (!code || code->isEmpty()) {
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    // For "#/terms?country=uae" the fragment is "/terms?country=uae" with the question mark at
    // index 6, so the text from index 7, "country=uae", is parsed as a query.
    const qsizetype question = fragment.indexOf(QLatin1Char('?'));
    // The second condition leaves out a fragment that ends in its question mark, where there is
    // nothing to parse.
    code = question >= 0 && question + 1 < fragment.size()
               ? countryInQuery(fragment.mid(question + 1))
               : std::nullopt;
  }
  if (code && !code->isEmpty()) {
    for (const CountryProfile& p : profiles()) {
      // The whole value has to equal an alias; the beginning of a country's name is not enough.
      if (p.aliases.contains(*code)) return p.country;
    }
  }
  return LegalCountry::oman;
}

// Both lookups go through profileOf(), so a value without a profile gives the texts of the first
// one instead of an empty string.
QString legalCountryName(LegalCountry country) { return profileOf(country).name; }
QString legalCountryLabel(LegalCountry country) { return profileOf(country).label; }

// country_ is set from the address before the body runs, because the list is positioned from it.
// The order in the body is the order on the page, and the call at the end relies on the list and
// the three note labels having been created.
LegalPageScreen::LegalPageScreen(LegalDocument document, const QString& address, QWidget* parent)
    : QWidget(parent), document_(document), country_(legalCountryFromAddress(address)) {
  setObjectName(QStringLiteral("legalPage"));
  const Content content = contentOf(document);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new AppBar(QStringLiteral("Quorvel"));
  auto* home = makeButton(QStringLiteral("Home"), ButtonKind::text, QStringLiteral("home"));
  home->setObjectName(QStringLiteral("legalHome"));
  // The click is passed on as a signal and nothing else happens here; leaving the page is up to
  // whoever owns the screen.
  connect(home, &QPushButton::clicked, this, &LegalPageScreen::homeRequested);
  bar->addAction(home);
  layout->addWidget(bar);

  auto* panel = makeCard();
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(10);
  auto* title = selectable(makeLabel(content.title, TextStyle::headlineSmall, 900));
  title->setObjectName(QStringLiteral("legalTitle"));
  column->addWidget(title);
  auto* updated = selectable(makeLabel(QStringLiteral("Last updated: August 8, 2026"),
                                       TextStyle::bodyMedium, 700, QColor(colors::muted)));
  updated->setObjectName(QStringLiteral("lastUpdated"));
  column->addWidget(updated);

  column->addSpacing(6);
  auto* countryCaption = makeLabel(QStringLiteral("Operating country"), TextStyle::labelLarge, 0,
                                   QColor(colors::onSurfaceVariant));
  column->addWidget(countryCaption);
  countries_ = new QComboBox;
  countries_->setObjectName(QStringLiteral("legalCountry"));
  // Entries go in by table order, so an entry's index equals the value of its enumerator: index 2
  // is Saudi Arabia in both. The casts below and in selectCountry() depend on this, so the list
  // must not be sorted or given a leading placeholder.
  for (const CountryProfile& p : profiles()) countries_->addItem(p.label);
  countries_->setCurrentIndex(static_cast<int>(country_));
  // Ties the caption to the list, so that assistive technology can read it out as the name of the
  // list.
  countryCaption->setBuddy(countries_);
  column->addWidget(countries_);
  // activated is emitted when the user picks an entry and not when code calls setCurrentIndex(),
  // so selectCountry() can move the list without being called again by it.
  connect(countries_, &QComboBox::activated, this,
          [this](int index) { selectCountry(static_cast<LegalCountry>(index)); });

  auto* note = new QFrame;
  note->setObjectName(QStringLiteral("countryNote"));
  // The selector names this one frame on purpose: QLabel derives from QFrame, so a plain "QFrame"
  // rule would also draw the border around each label inside. The colours are written with HexArgb
  // because the default form of name() drops the alpha value and would make the faint tint solid.
  note->setStyleSheet(QStringLiteral("QFrame#countryNote { background: %1; border: 1px solid %2; "
                                     "border-radius: 8px; }")
                          .arg(withOpacity(colors::primary, 0.06).name(QColor::HexArgb),
                               withOpacity(colors::primary, 0.25).name(QColor::HexArgb)));
  auto* noteColumn = new QVBoxLayout(note);
  noteColumn->setContentsMargins(16, 14, 16, 14);
  noteColumn->setSpacing(8);
  // This label and the next two are created empty. selectCountry() writes them, which keeps the
  // wording of the note in one place for the first display and for later changes.
  noteHeading_ = selectable(makeLabel(QString(), TextStyle::titleSmall, 800));
  noteHeading_->setObjectName(QStringLiteral("countryNoteHeading"));
  noteText_ = selectable(makeLabel(QString()));
  noteText_->setObjectName(QStringLiteral("countryNoteText"));
  noteReview_ = selectable(
      makeLabel(QString(), TextStyle::bodyMedium, 700, QColor(colors::onPrimaryContainer)));
  noteReview_->setObjectName(QStringLiteral("countryNoteReview"));
  noteColumn->addWidget(noteHeading_);
  noteColumn->addWidget(noteText_);
  noteColumn->addWidget(noteReview_);
  column->addSpacing(6);
  column->addWidget(note);

  column->addSpacing(8);
  auto* introduction = selectable(makeLabel(content.introduction, TextStyle::bodyLarge));
  introduction->setObjectName(QStringLiteral("legalIntroduction"));
  column->addWidget(introduction);
  // Counts from 1 and serves both the visible heading and the object name, so the first section
  // reads "1. ..." and is found as "legalSection1".
  int position = 0;
  for (const Section& section : content.sections) {
    ++position;
    column->addSpacing(10);
    auto* heading =
        selectable(makeLabel(QString::number(position) + QStringLiteral(". ") + section.title,
                             TextStyle::titleLarge, 800));
    heading->setObjectName(QStringLiteral("legalSection") + QString::number(position));
    column->addWidget(heading);
    for (const QString& paragraph : section.paragraphs) {
      column->addWidget(selectable(makeLabel(paragraph)));
    }
  }

  column->addSpacing(12);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  // A line frame is drawn in its foreground colour, which is why the sheet sets color and not a
  // background.
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(colors::cardBorder).name()));
  column->addWidget(divider);
  column->addSpacing(4);
  column->addWidget(
      selectable(makeLabel(QStringLiteral("Legal review note"), TextStyle::titleMedium, 800)));
  // This closing note is the same for all documents and countries, unlike noteReview_, which names
  // the chosen country.
  auto* review = selectable(makeLabel(
      QStringLiteral("These pages are written as product policy templates for Quorvel and should "
                     "be reviewed by a qualified local legal adviser before public commercial "
                     "launch."),
      TextStyle::bodyMedium, 0, QColor(colors::onSurfaceVariant)));
  review->setObjectName(QStringLiteral("legalReviewNote"));
  column->addWidget(review);

  // The stretch of 1 gives the page all the height that the bar leaves over.
  layout->addWidget(new CenteredPage(panel, 920, 16, CenteredPage::Vertical::top), 1);
  // Runs last because it writes to the labels made above; before this call the country note is
  // blank.
  selectCountry(country_);
}

// The one place where the country changes after construction. It keeps the member, the list and
// the three labels in step, so new text that depends on the country belongs here and not in the
// constructor.
void LegalPageScreen::selectCountry(LegalCountry country) {
  country_ = country;
  const CountryProfile& profile = profileOf(country);
  // After a choice by the user the list already stands at this entry and is left alone. The test
  // matters for a call from code with another country, where the list has to follow.
  if (countries_->currentIndex() != static_cast<int>(country)) {
    countries_->setCurrentIndex(static_cast<int>(country));
  }
  // The heading uses the bilingual label, for example "Country policy note: Qatar / قطر", while
  // the review line below uses the short name because it stands inside an English sentence.
  noteHeading_->setText(QStringLiteral("Country policy note: ") + profile.label);
  // Depends on both the country and the document, so the same choice of country gives another note
  // on the privacy page than on the terms page.
  noteText_->setText(noteOf(profile, document_));
  noteReview_->setText(
      QStringLiteral(
          "Local legal review is required before selling or publishing this policy in ") +
      profile.name + QLatin1Char('.'));
}

}  // namespace ui
