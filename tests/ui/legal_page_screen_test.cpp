/*
 * Builds the legal pages for a document and an address, and checks that the address picks the
 * country note while the document picks the title and the numbered sections. The first test covers
 * the address reader alone; the others show a whole page and read its labels by object name.
 * Changing the country in the list swaps the note and leaves the document's own text as it was.
 * The last test saves pictures. A ScreenFixture is created before the page in the tests that show
 * one.
 */
#include "ui/screens/legal_page_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/screen_fixture.h"
#include "support/screen_steps.h"

namespace {

using testsupport::ScreenFixture;
using testsupport::text;
using ui::LegalCountry;
using ui::LegalDocument;

TEST(LegalCountryFromAddress, ReadsTheQueryThenTheFragmentAndElseOman) {
  // The country is looked for in the query first, then in the query inside the fragment. In the
  // "country=&x=1#/t?country=qa" row the first value is empty, so the fragment decides and the
  // result is Qatar. Spaces around a value and its letter case make no difference: "%20ksa%20"
  // still means Saudi Arabia.
  const std::pair<const char*, LegalCountry> cases[] = {
      {"/terms?country=KSA", LegalCountry::saudiArabia},
      {"/terms?country=%20ksa%20", LegalCountry::saudiArabia},
      {"https://quorvel.app/privacy?country=ae", LegalCountry::unitedArabEmirates},
      {"https://quorvel.app/#/privacy?country=uae", LegalCountry::unitedArabEmirates},
      {"#/terms?x=1&country=saudi-arabia", LegalCountry::saudiArabia},
      {"/terms?country=&x=1#/t?country=qa", LegalCountry::qatar},  // an empty query value
      {"/terms?country=qatar&country=bh", LegalCountry::bahrain},  // the last value
      {"/refund-policy?country=KW", LegalCountry::kuwait},
      {"/terms?country=france", LegalCountry::oman},
      {"/terms?country=other", LegalCountry::oman},  // only the list chooses "other"
      {"/terms", LegalCountry::oman},
      {"#/terms?", LegalCountry::oman},
      {"", LegalCountry::oman},
  };
  for (const auto& [address, country] : cases) {
    // The address is printed with a failure, because the rows share this one line.
    EXPECT_EQ(ui::legalCountryFromAddress(QString::fromLatin1(address)), country) << address;
  }
}

TEST(LegalPageScreen, TheAddressChoosesTheCountryNote) {
  ScreenFixture f;
  ui::LegalPageScreen page(LegalDocument::terms, QStringLiteral("/terms?country=KSA"));
  page.show();
  EXPECT_EQ(page.country(), LegalCountry::saudiArabia);
  EXPECT_EQ(text(page, "legalTitle"), QStringLiteral("Terms of Service"));
  EXPECT_EQ(text(page, "lastUpdated"), QStringLiteral("Last updated: August 8, 2026"));
  EXPECT_EQ(text(page, "countryNoteHeading"),
            QStringLiteral("Country policy note: Saudi Arabia / السعودية"));
  EXPECT_EQ(text(page, "countryNoteReview"),
            QStringLiteral("Local legal review is required before selling or publishing this "
                           "policy in Saudi Arabia."));
  EXPECT_TRUE(text(page, "countryNoteText").contains(QStringLiteral("Saudi")));
  EXPECT_EQ(text(page, "legalSection1"), QStringLiteral("1. Service overview"));
  EXPECT_EQ(text(page, "legalSection6"), QStringLiteral("6. Contact"));
  // Section 6 is the last of the Terms; a seventh label would mean that another document's
  // sections were mixed in.
  EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("legalSection7")), nullptr);
}

TEST(LegalPageScreen, TheListSwapsTheNoteAndLeavesTheDocument) {
  ScreenFixture f;
  ui::LegalPageScreen page(LegalDocument::privacy, QStringLiteral("#/privacy?country=uae"));
  page.show();
  auto* countries = ScreenFixture::child<QComboBox>(page, "legalCountry");
  ASSERT_TRUE(countries);
  ASSERT_EQ(countries->count(), 7);
  EXPECT_EQ(countries->currentText(), QStringLiteral("United Arab Emirates / الإمارات"));
  EXPECT_TRUE(text(page, "countryNoteText").contains(QStringLiteral("No. 45 of 2021")));
  // Kept before the country changes, so that the text after the change can be compared with it.
  const QString introduction = text(page, "legalIntroduction");

  // "Other GCC / Arabic country", chosen as a person does: open the list, pick the last entry.
  countries->setFocus();
  QTest::keyClick(countries, Qt::Key_End);
  // The last of the seven entries is the one that an address cannot reach: "country=other" gives
  // Oman.
  EXPECT_EQ(page.country(), LegalCountry::otherGccArabic);
  EXPECT_EQ(text(page, "countryNoteHeading"),
            QStringLiteral("Country policy note: Other GCC / Arabic country / دولة أخرى"));
  EXPECT_TRUE(text(page, "countryNoteText").contains(QStringLiteral("data residency")));
  EXPECT_TRUE(
      text(page, "countryNoteReview").endsWith(QStringLiteral("in Other GCC / Arabic country.")));
  EXPECT_EQ(text(page, "legalTitle"), QStringLiteral("Privacy Policy"));
  EXPECT_EQ(text(page, "legalIntroduction"), introduction);
  EXPECT_EQ(text(page, "legalSection8"), QStringLiteral("8. Contact"));
}

TEST(LegalPageScreen, HomeAsksForTheStartPage) {
  ScreenFixture f;
  ui::LegalPageScreen page(LegalDocument::refundPolicy, QString());
  // The spy has to be connected before the click, or the signal would go uncounted.
  QSignalSpy home(&page, &ui::LegalPageScreen::homeRequested);
  page.show();
  QTest::mouseClick(ScreenFixture::child<QPushButton>(page, "legalHome"), Qt::LeftButton);
  EXPECT_EQ(home.count(), 1);
  EXPECT_EQ(text(page, "legalTitle"), QStringLiteral("Refund Policy"));
}

// Each document with two countries, in both languages and sizes.
TEST(LegalPageScreen, Pictures) {
  ScreenFixture f;
  const std::tuple<LegalDocument, const char*, const char*> pages[] = {
      {LegalDocument::terms, "/terms?country=om", "legal_terms_oman"},
      {LegalDocument::terms, "/terms?country=ksa", "legal_terms_saudi_arabia"},
      {LegalDocument::privacy, "/privacy?country=uae", "legal_privacy_uae"},
      {LegalDocument::privacy, "/privacy?country=qa", "legal_privacy_qatar"},
      {LegalDocument::refundPolicy, "/refund-policy?country=kw", "legal_refund_kuwait"},
      {LegalDocument::refundPolicy, "/refund-policy?country=bh", "legal_refund_bahrain"},
  };
  for (const auto& [document, address, name] : pages) {
    ui::LegalPageScreen page(document, QString::fromLatin1(address));
    // Two languages times two sizes make four pictures for a page, so the six rows give 24.
    EXPECT_EQ(f.saveScreenshots(page, QString::fromLatin1(name)).size(), 4);
  }
}

}  // namespace
