#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "models/enums.h"
#include "models/menu.h"

namespace models {

struct AppUser;

// The most of one item a line may hold, wherever the line comes from (the counter, a phone, a
// staff device, a cloud document). Far more than any order; it also keeps sums of quantities and
// amounts far from the limits of their types.
inline constexpr int kMaxLineQuantity = 9999;

// One menu item on a ticket. `item` is the menu's own object, so edits of the item's price, tax
// rate or names show in every line that holds it. Amounts are never rounded here.
struct TicketLine {
  QString id{};
  std::shared_ptr<const MenuItem> item{};
  int quantity = 1;
  std::vector<std::shared_ptr<ModifierOption>> modifiers{};  // in the order chosen
  QString note{};
  bool sentToKitchen = false;
  bool gifted = false;
  bool returned = false;

  // The item's base price plus the options' deltas (sizes and manual prices come as options).
  double unitPrice() const;
  // 0 when gifted (even when also returned); negative when returned.
  double subtotal() const;
  double tax() const;
};

struct TicketPayment {
  QString id{};
  PaymentType type = PaymentType::cash;
  double amount = 0;  // the part of the total that this payment settles
  core::DateTime paidAt{};
  double tenderedAmount = 0;
  double changeDue = 0;
};

struct Ticket {
  QString id{};
  QString number{};  // "" while an unsaved draft
  core::DateTime openedAt{};
  std::shared_ptr<const AppUser> openedBy{};
  QString branchId{};
  std::optional<QString> tableId{};
  std::optional<QString> customerId{};
  SaleType saleType = SaleType::table;
  QString onlineSourceName{};
  std::optional<QString> portalSessionToken{};
  QString portalSessionTimestamp{};
  QString portalSessionSignature{};
  QString portalClientIp{};
  QString portalClientMac{};
  QString carPlate{};  // or the table reference, see ticketUsesTableReference
  QString carColorHex{};
  QString whatsAppNumber{};
  bool whatsAppConsent = false;
  std::optional<core::DateTime> whatsAppConsentAt{};
  QString whatsAppConsentSource{};
  WhatsAppDeliveryStatus readyNotificationStatus = WhatsAppDeliveryStatus::notRequested;
  std::optional<core::DateTime> readyNotificationQueuedAt{};
  WhatsAppDeliveryStatus receiptNotificationStatus = WhatsAppDeliveryStatus::notRequested;
  std::optional<core::DateTime> receiptNotificationQueuedAt{};
  QString cashCounterNumber{};
  TaxInvoiceKind taxInvoiceKind = TaxInvoiceKind::simplifiedB2c;
  QString invoiceUuid{};
  int invoiceSequence = 0;
  QString previousInvoiceHash{};
  QString invoiceHash{};
  QString invoicePayloadJson{};
  QString invoiceXmlPayload{};
  QString invoiceQrPayload{};
  EInvoiceQrFormat invoiceQrFormat = EInvoiceQrFormat::none;
  EInvoiceSubmissionModel eInvoiceSubmissionModel = EInvoiceSubmissionModel::none;
  EInvoiceStatus eInvoiceStatus = EInvoiceStatus::notRequired;
  QString eInvoiceResponsePayload{};
  QString eInvoiceProviderReference{};
  QString eInvoiceAuthorityReference{};
  QString eInvoiceRejectionReason{};
  std::optional<core::DateTime> eInvoiceSubmittedAt{};
  std::optional<core::DateTime> eInvoiceAcceptedAt{};
  std::optional<core::DateTime> invoiceIssuedAt{};
  bool invoiceLocked = false;
  QString creditNoteForInvoiceUuid{};
  QString creditNoteForOrderNumber{};
  std::vector<std::shared_ptr<TicketLine>> lines{};
  std::vector<std::shared_ptr<TicketPayment>> payments{};
  double discount = 0;
  double serviceCharge = 0;
  bool stockDeducted = false;
  TicketStatus status = TicketStatus::open;
  QString note{};
  // A guest's order from the local server: the key its page sent with it, so that the same order
  // sent again is answered with this ticket instead of making a second one ("" for none).
  QString guestOrderKey{};
  // The guest was told that the order could not be saved although the counter kept it.
  bool notConfirmedToGuest = false;

  // Sums over the lines and payments, in list order, never rounded or clamped.
  double subtotal() const;
  double tax() const;
  double total() const;  // subtotal + tax + service charge - discount
  double paid() const;
  double balance() const;  // total - paid; negative when overpaid
};

// A ticket with a payment or a prepared e-invoice is settled business: its lines keep their items
// as sold, each holding a copy that later edits of the menu (prices, tax rate, names) do not reach.
bool ticketKeepsItemsAsSold(const Ticket& ticket);

// Whether the order has ended: closed or cancelled. An ended order does not open again when
// another installation's older or newer copy still has it open.
bool ticketHasEnded(const Ticket& ticket);

// Takes into `held` what any other version of the same order settled, however old that version
// is: its payments by id, none dropped (a payment taken on either side was taken), its end
// (closed or cancelled win over open and ready), and its e-invoice when `held` has none. Returns
// whether `held` changed.
bool takeSettledTicketParts(Ticket& held, const Ticket& other);
// The e-invoice fields of `issued` (its record, kind and lock) in place of those of `held`.
void takeInvoiceRecord(Ticket& held, const Ticket& issued);

// Takes into `held` what a version of the same order changed later (another installation's, or
// its cloud copy's): what it settled, as above; its status, except that an ended order stays as it
// ended; and, while `held` has not ended and its invoice is not locked, its lines. Everything else
// `held` keeps. Returns whether `held` changed.
bool takeLaterTicketVersion(Ticket& held, const Ticket& newer);

// Phone-menu and staff orders without a car colour keep a table reference in `carPlate`.
bool ticketUsesTableReference(const Ticket& ticket);
bool ticketHasVehicleInfo(const Ticket& ticket);
// "Red" for "#ff0000"; an unknown colour comes back trimmed and upper-cased; "" for blank.
QString vehicleColorName(const QString& hex);
// "Table A12", "Plate A12 - Black", "Black" or "".
QString ticketVehicleSummary(const Ticket& ticket);
// The guest's own note of a ticket: the trimmed text after the first "Notes:" of its note, ""
// when there is none. The order panel, the kitchen and the local API show it.
QString customerOrderNote(const Ticket& ticket);

// How far a ticket is paid, as lists and displays show it: paid once it has a payment and at
// most 0.001 is left to pay; partial with payments that leave more; unpaid without payments.
enum class TicketPaymentState { unpaid, partial, paid };
TicketPaymentState ticketPaymentState(const Ticket& ticket);
bool ticketIsPaid(const Ticket& ticket);

}  // namespace models
