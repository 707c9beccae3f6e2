#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace ui {

enum class LegalDocument { terms, privacy, refundPolicy };

// In the order of the country list.
enum class LegalCountry {
  oman,
  unitedArabEmirates,
  saudiArabia,
  qatar,
  bahrain,
  kuwait,
  otherGccArabic
};

// The country a page address asks for with "country" in its query, else in the query inside its
// fragment ("#/terms?country=uae"); Oman for any other value and without one.
LegalCountry legalCountryFromAddress(const QString& address);
QString legalCountryName(LegalCountry country);
QString legalCountryLabel(LegalCountry country);  // "Saudi Arabia / السعودية"

// One legal document of the service, with the note for the country the restaurant operates in.
// Read-only apart from the country; "Home" asks the owner to show the start page.
class LegalPageScreen : public QWidget {
  Q_OBJECT

 public:
  LegalPageScreen(LegalDocument document, const QString& address, QWidget* parent = nullptr);

  LegalDocument document() const { return document_; }
  LegalCountry country() const { return country_; }

 Q_SIGNALS:
  void homeRequested();

 private:
  void selectCountry(LegalCountry country);

  LegalDocument document_;
  LegalCountry country_;
  QComboBox* countries_;
  QLabel* noteHeading_;
  QLabel* noteText_;
  QLabel* noteReview_;
};

}  // namespace ui
